#pragma once

#include "http/HttpLimits.hpp"
#include "http/Routes.hpp"
#include "http/SecurityFilterChain.hpp"
#include "support/Clock.hpp"

#include <cstdint>
#include <memory>

namespace orv {

// The embedded HTTP/1.1 server: every request passes the filter chain as soon as its header is
// in, then routing and the header checks; its body is read without holding a worker, and the
// handler runs on the worker pool. I/O runs on threads of its own.
class HttpServer {
  public:
    HttpServer(Routes routes, SecurityFilterChain filterChain, HttpLimits limits = {},
               Clock clock = systemClock());
    // Stops at once, without waiting for requests in progress to be answered.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the port on every interface, as one socket for IPv6 and IPv4 (IPv4 alone where the
    // machine has no IPv6), and begins to serve. Port 0 takes a free port. Throws IoFailure
    // naming the port when it cannot be bound.
    void start(std::uint16_t port);

    // The bound port, once started.
    std::uint16_t port() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orv
