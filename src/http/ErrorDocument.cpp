#include "http/ErrorDocument.hpp"

#include <fmt/format.h>
#include <boost/beast/http/status.hpp>

#include <cstdlib>
#include <ctime>

namespace orv {

std::string isoLocalTimestamp(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(at);
    const auto millis = duration_cast<milliseconds>(at - seconds).count();
    const std::time_t time = system_clock::to_time_t(seconds);
    std::tm local{};
    ::localtime_r(&time, &local);
    const long offsetMinutes = local.tm_gmtoff / 60;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}{}{:02}:{:02}",
                       local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, local.tm_sec, millis, offsetMinutes < 0 ? '-' : '+',
                       std::labs(offsetMinutes) / 60, std::labs(offsetMinutes) % 60);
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
