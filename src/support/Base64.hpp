#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Standard-alphabet Base64 without line breaks.

// Padded with "=" to a multiple of four characters.
std::string encodeBase64(std::span<const std::uint8_t> bytes);

// Strict: padding may be left out but must be complete where present; a final group of one
// character, a misplaced "=" and any character outside the alphabet (line breaks included)
// throw orv::InvalidArgumentFailure.
std::vector<std::uint8_t> decodeBase64(std::string_view text);

}  // namespace orv
