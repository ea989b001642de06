/*
 * Builds the JSON object of an error answer, its keys in order of insertion, and the timestamp
 * text in it.
 */
#include "http/ErrorDocument.hpp"

#include "support/LocalTime.hpp"

#include <fmt/format.h>
#include <boost/beast/http/status.hpp>

#include <cstdlib>

namespace orv {

std::string isoLocalTimestamp(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    // floor keeps the milliseconds within 0 to 999 before 1970 too: -0.25 s gives second -1 and
    // 750 ms.
    const auto seconds = floor<std::chrono::seconds>(at);
    const auto millis = duration_cast<milliseconds>(at - seconds).count();
    const LocalDateTime local = toLocalDateTime(seconds);
    const long offsetMinutes = local.utcOffsetSeconds / 60;
    // The sign is written apart from the hours, or an offset under one hour would lose it: -1800 s
    // is -30 minutes and becomes -00:30.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}{}{:02}:{:02}", local.year,
                       local.month, local.day, local.hour, local.minute, local.second, millis,
                       offsetMinutes < 0 ? '-' : '+', std::labs(offsetMinutes) / 60,
                       std::labs(offsetMinutes) % 60);
}

boost::json::object errorDocument(boost::beast::http::status status, std::string_view path,
                                  std::chrono::system_clock::time_point at) {
    boost::json::object document;
    document["timestamp"] = isoLocalTimestamp(at);
    document["status"] = static_cast<unsigned>(status);
    const auto reason = boost::beast::http::obsolete_reason(status);
    document["error"] = std::string_view(reason.data(), reason.size());
    document["path"] = path;
    return document;
}

}  // namespace orv
