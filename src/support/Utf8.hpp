#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace orv {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.

// Decodes the code point that starts at `pos` and moves `pos` past it; nothing (and `pos`
// unchanged) when the bytes there are no well-formed sequence or `pos` is at the end.
std::optional<char32_t> decodeUtf8At(std::string_view text, std::size_t& pos);

bool isValidUtf8(std::string_view text);

}  // namespace orv
