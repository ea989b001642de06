#pragma once

#include <boost/beast/http/status.hpp>
#include <boost/json/object.hpp>

#include <chrono>
#include <string_view>

namespace orv {

// The HTTP layer's one form of error answer: {timestamp, status, error, path}, with the
// status's reason phrase as error and the request path without its query. It never holds
// anything of the request body.
boost::json::object errorDocument(boost::beast::http::status status, std::string_view path,
                                  std::chrono::system_clock::time_point at);

// An instant in the machine's time zone as ISO 8601 text with milliseconds and UTC offset.
std::string isoLocalTimestamp(std::chrono::system_clock::time_point at);

}  // namespace orv
