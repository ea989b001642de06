#include "support/Text.hpp"

namespace orv {

std::string_view trimmed(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string_view trimmedOfControls(std::string_view text) {
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

char hexDigit(unsigned value, HexCase letters) {
    static constexpr std::string_view kUpper = "0123456789ABCDEF";
    static constexpr std::string_view kLower = "0123456789abcdef";
    return (letters == HexCase::upper ? kUpper : kLower)[value & 0x0F];
}

void appendHexByte(std::string& out, unsigned char byte, HexCase letters) {
    out += hexDigit(byte >> 4, letters);
    out += hexDigit(byte & 0x0F, letters);
}

}  // namespace orv
