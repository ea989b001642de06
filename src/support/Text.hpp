#pragma once

#include <string>
#include <string_view>

namespace orv {

// The text without the given characters at either end; by default the blanks (space and tab)
// that HTTP fields and setting values may carry around their value.
std::string_view trimmed(std::string_view text, std::string_view blanks = " \t");

// The text without ASCII control characters and spaces (0x00 to 0x20) at either end, as
// distinguished-name attribute values are compared.
std::string_view trimmedOfControls(std::string_view text);

enum class HexCase { upper, lower };

// The hexadecimal digit for a value 0 to 15.
char hexDigit(unsigned value, HexCase letters = HexCase::upper);

// Appends the byte's two hexadecimal digits, high half first.
void appendHexByte(std::string& out, unsigned char byte, HexCase letters = HexCase::upper);

}  // namespace orv
