#include "json/JsonAnswerWriter.hpp"

#include "support/Base64.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

namespace orv {

std::string writeJsonWithBase64(std::string_view base64Key, std::span<const std::uint8_t> octets,
                                const boost::json::object& rest) {
    const auto key = boost::json::serialize(boost::json::string(base64Key));
    const auto members = boost::json::serialize(rest);
    std::string text;
    text.reserve(key.size() + (octets.size() + 2) / 3 * 4 + members.size() + 4);
    text += '{';
    text += key;
    text += ":\"";
    appendBase64(octets, text);
    text += '"';
    // The members of rest without its opening brace; an empty object leaves only its closing one.
    if (members.size() > 2) {
        text += ',';
    }
    text.append(members, 1);
    return text;
}

}  // namespace orv
