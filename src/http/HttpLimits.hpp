#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace orv {

// The bounds of the HTTP server. Every phase of a connection has a time limit and every input
// a size limit.
struct HttpLimits {
    // The request line and the header fields together (431 beyond).
    std::size_t maxHeaderBytes = 8 * 1024;
    // Large enough for a 20,000,000-character Base64 text and the other keys (413 beyond).
    std::uint64_t maxBodyBytes = 32 * 1024 * 1024;
    // Waiting for a request header, also between requests on a kept-alive connection.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(20);
    // Reading a whole request body.
    std::chrono::milliseconds bodyTimeout = std::chrono::seconds(60);
    // Writing a whole answer.
    std::chrono::milliseconds writeTimeout = std::chrono::seconds(60);
    // Reading what a client still sends after the answer that ends its connection.
    std::chrono::milliseconds lingerTimeout = std::chrono::seconds(2);
    // Requests handled at a time, and worker threads kept ready for them.
    std::size_t maxBusyWorkers = 200;
    std::size_t readyWorkers = 10;
    // Threads that move the bytes of every connection; they never run a handler.
    std::size_t ioThreads = 2;
    // Open connections; further ones are closed as soon as they are accepted.
    std::size_t maxConnections = 10'000;
};

}  // namespace orv
