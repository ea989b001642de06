#pragma once

#include "http/RequestByteBudget.hpp"
#include "http/Routes.hpp"
#include "http/SecurityFilterChain.hpp"
#include "support/Clock.hpp"

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace spdlog {
class logger;
}  // namespace spdlog

namespace orv {

// HTTP/1.1 in Beast's numbering of versions (major * 10 + minor).
inline constexpr unsigned kHttp11 = 11;

// What the server does with a request apart from moving its bytes: admission, routing, the
// checks on the header, running the handler and every error document. No I/O, no threads.
class RequestDispatcher {
  public:
    using RequestHeader = boost::beast::http::request_header<>;
    using Response = boost::beast::http::response<boost::beast::http::string_body>;

    RequestDispatcher(Routes routes, SecurityFilterChain filterChain, std::uint64_t maxBodyBytes,
                      Clock clock = systemClock());

    // The decision once a request header is in: an answer at once (the body is then not read)
    // or the route that takes the body. A head whose framing cannot be trusted ends its
    // connection after the answer, whatever it asked for.
    struct Admission {
        const Routes::Route* route = nullptr;
        std::optional<Response> answer;
        bool close = false;
    };
    Admission admit(std::string_view peer, const RequestHeader& header,
                    std::optional<std::uint64_t> contentLength) const;

    // The answer to a head the parser could not read (malformed, too large), or none when the
    // connection ended or timed out: the filter still speaks first, with what is known of the
    // request line.
    std::optional<Response> refuseUnreadableHeader(std::string_view peer,
                                                   const RequestHeader& partial,
                                                   boost::beast::error_code ec) const;

    // The answer to a body whose reading failed: over its bound, broken chunked framing, or
    // refused by chunkFault; none when the connection ended or timed out.
    std::optional<Response> refuseUnreadableBody(const RequestHeader& header,
                                                 boost::beast::error_code ec) const;

    // A request whose body would take the service past the request bytes it may hold at once.
    Response refuseOverBudget(const RequestHeader& header) const;

    // The parser's settings while a head is read: the head's bound, and none yet for the body,
    // whose bound is decided with the head so that its answer comes after admission and routing.
    static void limitHead(boost::beast::http::basic_parser<true>& parser,
                          std::size_t maxHeaderBytes);
    // The parser's settings once a head is admitted, for reading its body.
    static void limitBody(boost::beast::http::basic_parser<true>& parser,
                          std::uint64_t maxBodyBytes);

    // Why a head cannot be taken as it stands, or nothing: a transfer coding other than chunked
    // alone (where its body ends would be guessed), no Host or two on HTTP/1.1, a target with
    // bytes outside ASCII.
    static std::optional<std::string_view> headFault(const RequestHeader& header);

    // The check of a chunk's header, before its data is read and, for the last chunk, before
    // its trailer fields are stored: the error that ends the body's reading, or none. Each chunk
    // is charged to the request's lease; the trailers must fit with the head (trailersFit).
    static boost::beast::error_code chunkFault(std::uint64_t size, std::string_view extensions,
                                               std::size_t headerBytes, std::size_t maxHeaderBytes,
                                               RequestByteBudget::Lease& lease);

    // Whether the trailer section of a chunked body keeps head and trailers within maxHeaderBytes
    // together. The parser hands the last chunk's extensions to its chunk callback once the whole
    // section follows them in the same block of bytes, before it stores any trailer field; the
    // section is read from there, never beyond the empty line that ends it.
    static bool trailersFit(std::string_view lastChunkExtensions, std::size_t headerBytes,
                            std::size_t maxHeaderBytes);

    // Runs the handler of an admitted request; every failure becomes an error document.
    Response dispatch(const Routes::Route& route, HttpRequest request) const;

    // The path of a request target, origin or absolute form, without its query or fragment;
    // bytes outside ASCII are percent-encoded so that answers and log lines stay UTF-8.
    static std::string pathOf(std::string_view target);

    // Completes an answer for the wire: protocol version, keep-alive, date and length.
    void finish(Response& response, unsigned version, bool keepAlive) const;

  private:
    Response jsonResponse(boost::beast::http::status status, const boost::json::object& body) const;
    Response errorResponse(boost::beast::http::status status, std::string_view path) const;
    Response warned(boost::beast::http::status status, std::string_view method,
                    std::string_view path, std::string_view why) const;

    Routes routes_;
    SecurityFilterChain filterChain_;
    std::uint64_t maxBodyBytes_;
    Clock clock_;
    std::shared_ptr<spdlog::logger> log_;
};

}  // namespace orv
