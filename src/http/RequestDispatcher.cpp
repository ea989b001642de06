#include "http/RequestDispatcher.hpp"

#include "http/ErrorDocument.hpp"
#include "http/ProtectiveHeaders.hpp"
#include "json/JsonAnswerWriter.hpp"
#include "support/Logging.hpp"

#include <fmt/format.h>
#include <boost/json/serialize.hpp>

#include <ctime>

namespace orv {
namespace http = boost::beast::http;

namespace {

std::string_view text(boost::beast::string_view view) {
    return {view.data(), view.size()};
}

bool expectsJson(const RequestDispatcher::RequestHeader& header) {
    const auto found = header.find(http::field::content_type);
    return found != header.end() && isJsonContentType(text(found->value()));
}

// The Date header's form, always in English and GMT.
std::string httpDate(std::chrono::system_clock::time_point at) {
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t time = std::chrono::system_clock::to_time_t(at);
    std::tm utc{};
    ::gmtime_r(&time, &utc);
    return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", days[utc.tm_wday], utc.tm_mday,
                       months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

}  // namespace

RequestDispatcher::RequestDispatcher(Routes routes, SecurityFilterChain filterChain,
                                     std::uint64_t maxBodyBytes, Clock clock)
    : routes_(std::move(routes)),
      filterChain_(std::move(filterChain)),
      maxBodyBytes_(maxBodyBytes),
      clock_(std::move(clock)),
      log_(foreignLogger("HttpServer")) {}

std::string_view RequestDispatcher::pathOf(std::string_view target) {
    return target.substr(0, target.find_first_of("?#"));
}

RequestDispatcher::Admission RequestDispatcher::admit(
    std::string_view peer, const RequestHeader& header,
    std::optional<std::uint64_t> contentLength) const {
    const auto method = text(header.method_string());
    const auto path = pathOf(text(header.target()));
    FilterResponse refusal;
    if (!filterChain_.admits({peer, method, path}, refusal)) {
        return {nullptr, errorResponse(refusal.error() ? refusal.error()->status : 403, path)};
    }
    const auto lookup = routes_.find(header.method(), path);
    if (lookup.route == nullptr) {
        if (lookup.allow.empty()) {
            return {nullptr, warned(404, method, path, "no route for the path")};
        }
        auto answer = warned(405, method, path, "method not served on the path");
        answer.set(http::field::allow, lookup.allow);
        return {nullptr, std::move(answer)};
    }
    if (lookup.route->consumes == Routes::Consumes::json && !expectsJson(header)) {
        return {nullptr, warned(415, method, path, "the body is not declared as JSON")};
    }
    if (contentLength && *contentLength > maxBodyBytes_) {
        return {nullptr, warned(413, method, path, "the body exceeds its bound")};
    }
    return {lookup.route, std::nullopt};
}

RequestDispatcher::Response RequestDispatcher::refuseUnreadableHeader(std::string_view peer,
                                                                      const RequestHeader& partial,
                                                                      unsigned status) const {
    const auto method = text(partial.method_string());
    const auto path = pathOf(text(partial.target()));
    FilterResponse refusal;
    if (!filterChain_.admits({peer, method, path}, refusal)) {
        return errorResponse(refusal.error() ? refusal.error()->status : 403, path);
    }
    return warned(status, method, path, "the request header cannot be read");
}

RequestDispatcher::Response RequestDispatcher::refuseUnreadableBody(std::string_view path,
                                                                    unsigned status) const {
    return warned(status, "", path, "the request body cannot be read");
}

RequestDispatcher::Response RequestDispatcher::dispatch(const Routes::Route& route,
                                                        HttpRequest request) const {
    const auto method = request.method;
    const auto path = request.path;
    try {
        auto answer = route.handler(std::move(request));
        if (answer.base64Key.empty()) {
            return jsonResponse(answer.status, answer.body);
        }
        auto response = jsonResponse(answer.status, {});
        response.body() = writeJsonWithBase64(answer.base64Key, answer.base64Value, answer.body);
        return response;
    } catch (const HttpStatusFailure& failure) {
        return warned(failure.status(), method, path, failure.what());
    } catch (const std::exception& failure) {
        log_->error("Request {} {} failed: {}", method, path, failure.what());
    } catch (...) {
        log_->error("Request {} {} failed", method, path);
    }
    return errorResponse(500, path);
}

void RequestDispatcher::finish(Response& response, unsigned version, bool keepAlive) const {
    response.version(version);
    response.keep_alive(keepAlive);
    response.set(http::field::date, httpDate(clock_()));
    response.prepare_payload();
}

RequestDispatcher::Response RequestDispatcher::jsonResponse(unsigned status,
                                                            const boost::json::object& body) const {
    Response response{http::int_to_status(status), 11};
    addProtectiveHeaders(response);
    response.set(http::field::content_type, "application/json");
    response.body() = boost::json::serialize(body);
    return response;
}

RequestDispatcher::Response RequestDispatcher::errorResponse(unsigned status,
                                                             std::string_view path) const {
    return jsonResponse(status, errorDocument(status, path, clock_()));
}

RequestDispatcher::Response RequestDispatcher::warned(unsigned status, std::string_view method,
                                                      std::string_view path,
                                                      std::string_view why) const {
    log_->warn("Answered {} to {} {}: {}", status, method, path, why);
    return errorResponse(status, path);
}

}  // namespace orv
