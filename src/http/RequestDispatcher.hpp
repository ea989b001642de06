#pragma once

#include "http/Routes.hpp"
#include "http/SecurityFilterChain.hpp"
#include "support/Clock.hpp"

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <spdlog/logger.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace orv {

// What the server does with a request apart from moving its bytes: admission, routing, the
// checks on the header, running the handler and every error document. No I/O, no threads.
class RequestDispatcher {
  public:
    using RequestHeader = boost::beast::http::request_header<>;
    using Response = boost::beast::http::response<boost::beast::http::string_body>;

    RequestDispatcher(Routes routes, SecurityFilterChain filterChain, std::uint64_t maxBodyBytes,
                      Clock clock = systemClock());

    // The decision once a request header is in: an answer at once (the body is then not read)
    // or the route that takes the body.
    struct Admission {
        const Routes::Route* route = nullptr;
        std::optional<Response> answer;
    };
    Admission admit(std::string_view peer, const RequestHeader& header,
                    std::optional<std::uint64_t> contentLength) const;

    // A request whose header could not be read (malformed, too large): the filter still
    // speaks first, with what is known of the request line.
    Response refuseUnreadableHeader(std::string_view peer, const RequestHeader& partial,
                                    unsigned status) const;

    // A body that broke its bound or its chunked framing while being read.
    Response refuseUnreadableBody(std::string_view path, unsigned status) const;

    // Runs the handler of an admitted request; every failure becomes an error document.
    Response dispatch(const Routes::Route& route, HttpRequest request) const;

    // The request target without its query or fragment.
    static std::string_view pathOf(std::string_view target);

    // Completes an answer for the wire: protocol version, keep-alive, date and length.
    void finish(Response& response, unsigned version, bool keepAlive) const;

  private:
    Response jsonResponse(unsigned status, const boost::json::object& body) const;
    Response errorResponse(unsigned status, std::string_view path) const;
    Response warned(unsigned status, std::string_view method, std::string_view path,
                    std::string_view why) const;

    Routes routes_;
    SecurityFilterChain filterChain_;
    std::uint64_t maxBodyBytes_;
    Clock clock_;
    std::shared_ptr<spdlog::logger> log_;
};

}  // namespace orv
