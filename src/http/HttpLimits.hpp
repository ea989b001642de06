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
    // Bytes of a connection received and not yet parsed: a partial header, chunk line or
    // trailer section. Beast's field store cannot take a field of 64 KiB, so this stays below.
    std::size_t maxBufferedBytes = 60 * 1024;
    // Request body bytes held at once by all connections together (503 beyond), of which a part
    // is kept for bodies up to smallBodyBytes.
    std::uint64_t bodyBudgetBytes = 512 * 1024 * 1024;
    std::uint64_t budgetKeptForSmallBodies = 32 * 1024 * 1024;
    std::uint64_t smallBodyBytes = 1024 * 1024;
    // From the moment the server waits for a request header until the header is in whole, also
    // between requests on a kept-alive connection.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(20);
    // From the end of the header until the whole body is in.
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
    // Open connections; beyond them a new one takes the place of the connection that has waited
    // longest for its next request, or is closed at once when none waits.
    std::size_t maxConnections = 10'000;
};

}  // namespace orv
