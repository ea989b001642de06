#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orv {

// The text of a JSON object whose first member holds octets as Base64 text, followed by the
// members of `rest`. The Base64 text is written straight into the result, never held apart.
std::string writeJsonWithBase64(std::string_view base64Key, std::span<const std::uint8_t> octets,
                                const boost::json::object& rest);

}  // namespace orv
