#pragma once

#include <string>
#include <string_view>

namespace orv {

// Texts travel as UTF-8 and are laid out in UTF-16 code units.

// Every byte that starts no well-formed UTF-8 sequence becomes one U+FFFD, so a damaged text
// still converts (and the font, which cannot show U+FFFD, refuses it when it is drawn).
std::u16string utf8ToUtf16(std::string_view text);

// The code point whose first code unit is at `index`: a surrogate pair as one, a surrogate
// without its partner as itself.
char32_t codePointAt(std::u16string_view text, std::size_t index);

// A surrogate without its partner becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

}  // namespace orv
