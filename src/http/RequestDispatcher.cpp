#include "http/RequestDispatcher.hpp"

#include "http/ErrorDocument.hpp"
#include "http/ProtectiveHeaders.hpp"
#include "json/JsonAnswerWriter.hpp"
#include "support/Logging.hpp"
#include "support/Text.hpp"

#include <fmt/format.h>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <ctime>

namespace orv {
namespace http = boost::beast::http;

namespace {

// Rebuilds the view over the same characters without copying them, so the result lives only as
// long as the header it came from.
std::string_view text(boost::beast::string_view view) {
    return {view.data(), view.size()};
}

// What chunkFault sets to refuse a chunked body past the budget, and trailer fields past the
// head's bound.
const boost::beast::error_code overBudget = make_error_code(boost::system::errc::not_enough_memory);
const boost::beast::error_code trailersTooLarge =
    make_error_code(boost::system::errc::message_size);

// Errors of the request's form, as opposed to the connection ending or timing out.
bool isMalformed(boost::beast::error_code ec) {
    return ec.category() == http::make_error_code(http::error::bad_target).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

std::optional<http::status> unreadableHeaderStatus(boost::beast::error_code ec) {
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
        return http::status::request_header_fields_too_large;
    }
    if (isMalformed(ec)) {
        return http::status::bad_request;
    }
    return std::nullopt;
}

std::optional<http::status> unreadableBodyStatus(boost::beast::error_code ec) {
    if (ec == trailersTooLarge) {
        return http::status::request_header_fields_too_large;
    }
    if (ec == http::error::body_limit) {
        return http::status::payload_too_large;
    }
    if (isMalformed(ec)) {
        return http::status::bad_request;
    }
    return std::nullopt;
}

// True when the Transfer-Encoding fields, taken together, name chunked and nothing else: the
// one coding the service decodes, and the one that says where the body ends.
bool chunkedAlone(const RequestDispatcher::RequestHeader& header) {
    std::size_t codings = 0;
    bool chunked = false;
    const auto [first, last] = header.equal_range(http::field::transfer_encoding);
    for (auto field = first; field != last; ++field) {
        auto list = text(field->value());
        while (!list.empty()) {
            const auto comma = list.find(',');
            const auto coding = trimmed(list.substr(0, comma));
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            if (!coding.empty()) {
                ++codings;
                chunked = boost::beast::iequals(coding, "chunked");
            }
        }
    }
    return codings == 1 && chunked;
}

// The rest of an absolute-form target ("http://host:port/path?query") after its authority.
std::string_view originPart(std::string_view target) {
    const auto scheme = target.find("://");
    if (target.starts_with('/') || scheme == std::string_view::npos || scheme == 0 ||
        target.substr(0, scheme).find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") !=
            std::string_view::npos) {
        return target;
    }
    const auto rest = target.substr(scheme + 3);
    const auto end = rest.find_first_of("/?#");
    return end == std::string_view::npos ? std::string_view() : rest.substr(end);
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The status a filter refused with; a filter that gave none forbids.
http::status refusalStatus(const FilterResponse& refusal) {
    return refusal.error() ? http::int_to_status(refusal.error()->status) : http::status::forbidden;
}

bool expectsJson(const RequestDispatcher::RequestHeader& header) {
    const auto found = header.find(http::field::content_type);
    return found != header.end() && isJsonContentType(text(found->value()));
}

// The Date header's form, always in English and GMT.
std::string httpDate(std::chrono::system_clock::time_point at) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t time = std::chrono::system_clock::to_time_t(at);
    std::tm utc{};
    ::gmtime_r(&time, &utc);
    return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[utc.tm_wday], utc.tm_mday,
                       kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                       utc.tm_sec);
}

}  // namespace

RequestDispatcher::RequestDispatcher(Routes routes, SecurityFilterChain filterChain,
                                     std::uint64_t maxBodyBytes, Clock clock)
    : routes_(std::move(routes)),
      filterChain_(std::move(filterChain)),
      maxBodyBytes_(maxBodyBytes),
      clock_(std::move(clock)),
      log_(foreignLogger("HttpServer")) {}

std::string RequestDispatcher::pathOf(std::string_view target) {
    const auto origin = originPart(target);
    const bool absoluteForm = origin.data() != target.data();
    const auto raw = origin.substr(0, origin.find_first_of("?#"));
    std::string path = absoluteForm && !raw.starts_with('/') ? "/" : "";
    for (const char c : raw) {
        if (static_cast<unsigned char>(c) < 0x80) {
            path += c;
        } else {
            fmt::format_to(std::back_inserter(path), "%{:02X}", static_cast<unsigned char>(c));
        }
    }
    return path;
}

void RequestDispatcher::limitHead(http::basic_parser<true>& parser, std::size_t maxHeaderBytes) {
    parser.header_limit(static_cast<std::uint32_t>(maxHeaderBytes));
    parser.body_limit(boost::none);
}

void RequestDispatcher::limitBody(http::basic_parser<true>& parser, std::uint64_t maxBodyBytes) {
    parser.body_limit(maxBodyBytes);
}

std::optional<std::string_view> RequestDispatcher::headFault(const RequestHeader& header) {
    if (header.count(http::field::transfer_encoding) > 0 && !chunkedAlone(header)) {
        return "the transfer coding is not chunked alone";
    }
    if (header.version() >= kHttp11 && header.count(http::field::host) != 1) {
        return "an HTTP/1.1 request needs exactly one Host field";
    }
    if (!isAscii(text(header.target()))) {
        return "the request target is not ASCII";
    }
    return std::nullopt;
}

bool RequestDispatcher::trailersFit(std::string_view lastChunkExtensions, std::size_t headerBytes,
                                    std::size_t maxHeaderBytes) {
    if (headerBytes > maxHeaderBytes) {
        return false;
    }
    // The section runs from after the last chunk's line end to the end of the empty line that
    // ends it: at + 2 bytes when that empty line follows the line end found at lineEnd + at.
    const char* const lineEnd = lastChunkExtensions.data() + lastChunkExtensions.size();
    const std::size_t allowance = maxHeaderBytes - headerBytes;
    for (std::size_t at = 0; at + 2 <= allowance; ++at) {
        if (std::string_view(lineEnd + at, 4) == "\r\n\r\n") {
            return true;
        }
    }
    return false;
}

boost::beast::error_code RequestDispatcher::chunkFault(std::uint64_t size,
                                                       std::string_view extensions,
                                                       std::size_t headerBytes,
                                                       std::size_t maxHeaderBytes,
                                                       RequestByteBudget::Lease& lease) {
    if (size == 0 && !trailersFit(extensions, headerBytes, maxHeaderBytes)) {
        return trailersTooLarge;
    }
    if (!lease.grow(size)) {
        return overBudget;
    }
    return {};
}

RequestDispatcher::Admission RequestDispatcher::admit(
    std::string_view peer, const RequestHeader& header,
    std::optional<std::uint64_t> contentLength) const {
    const auto method = text(header.method_string());
    const auto path = pathOf(text(header.target()));
    FilterResponse refusal;
    if (!filterChain_.admits({peer, method, path}, refusal)) {
        return {nullptr, errorResponse(refusalStatus(refusal), path)};
    }
    if (const auto fault = headFault(header)) {
        return {nullptr, warned(http::status::bad_request, method, path, *fault), true};
    }
    const auto lookup = routes_.find(header.method(), path);
    if (lookup.route == nullptr) {
        if (lookup.allow.empty()) {
            return {nullptr,
                    warned(http::status::not_found, method, path, "no route for the path")};
        }
        auto answer =
            warned(http::status::method_not_allowed, method, path, "method not served on the path");
        answer.set(http::field::allow, lookup.allow);
        return {nullptr, std::move(answer)};
    }
    if (lookup.route->consumes == Routes::Consumes::json && !expectsJson(header)) {
        return {nullptr, warned(http::status::unsupported_media_type, method, path,
                                "the body is not declared as JSON")};
    }
    if (contentLength && *contentLength > maxBodyBytes_) {
        return {nullptr, warned(http::status::payload_too_large, method, path,
                                "the body exceeds its bound")};
    }
    return {lookup.route, std::nullopt};
}

std::optional<RequestDispatcher::Response> RequestDispatcher::refuseUnreadableHeader(
    std::string_view peer, const RequestHeader& partial, boost::beast::error_code ec) const {
    const auto status = unreadableHeaderStatus(ec);
    if (!status) {
        return std::nullopt;
    }
    const auto method = text(partial.method_string());
    const auto path = pathOf(text(partial.target()));
    FilterResponse refusal;
    if (!filterChain_.admits({peer, method, path}, refusal)) {
        return errorResponse(refusalStatus(refusal), path);
    }
    return warned(*status, method, path, "the request header cannot be read");
}

std::optional<RequestDispatcher::Response> RequestDispatcher::refuseUnreadableBody(
    const RequestHeader& header, boost::beast::error_code ec) const {
    if (ec == overBudget) {
        return refuseOverBudget(header);
    }
    const auto status = unreadableBodyStatus(ec);
    if (!status) {
        return std::nullopt;
    }
    return warned(*status, "", pathOf(text(header.target())), "the request body cannot be read");
}

RequestDispatcher::Response RequestDispatcher::refuseOverBudget(const RequestHeader& header) const {
    return warned(http::status::service_unavailable, text(header.method_string()),
                  pathOf(text(header.target())),
                  "the request bytes held at once would exceed their budget");
}

RequestDispatcher::Response RequestDispatcher::dispatch(const Routes::Route& route,
                                                        HttpRequest request) const {
    const auto method = request.method;
    const auto path = request.path;
    try {
        auto answer = route.handler(std::move(request));
        if (answer.base64Key.empty()) {
            return jsonResponse(http::int_to_status(answer.status), answer.body);
        }
        auto response = jsonResponse(http::int_to_status(answer.status), {});
        response.body() = writeJsonWithBase64(answer.base64Key, answer.base64Value, answer.body);
        return response;
    } catch (const HttpStatusFailure& failure) {
        return warned(http::int_to_status(failure.status()), method, path, failure.what());
    } catch (const std::exception& failure) {
        log_->error("Request {} {} failed: {}", method, path, failure.what());
    } catch (...) {
        log_->error("Request {} {} failed", method, path);
    }
    return errorResponse(http::status::internal_server_error, path);
}

void RequestDispatcher::finish(Response& response, unsigned version, bool keepAlive) const {
    response.version(version);
    response.keep_alive(keepAlive);
    response.set(http::field::date, httpDate(clock_()));
    response.prepare_payload();
}

RequestDispatcher::Response RequestDispatcher::jsonResponse(http::status status,
                                                            const boost::json::object& body) const {
    Response response{status, kHttp11};
    addProtectiveHeaders(response);
    response.set(http::field::content_type, "application/json");
    response.body() = boost::json::serialize(body);
    return response;
}

RequestDispatcher::Response RequestDispatcher::errorResponse(http::status status,
                                                             std::string_view path) const {
    return jsonResponse(status, errorDocument(status, path, clock_()));
}

RequestDispatcher::Response RequestDispatcher::warned(http::status status, std::string_view method,
                                                      std::string_view path,
                                                      std::string_view why) const {
    log_->warn("Answered {} to {} {}: {}", static_cast<unsigned>(status), method, path, why);
    return errorResponse(status, path);
}

}  // namespace orv
