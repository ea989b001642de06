#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orv {

// The standard Type 1 font Helvetica with WinAnsiEncoding, not embedded: which characters it
// can show, their codes and their widths. Immutable; one object for the process, read by every
// thread at once.
class HelveticaFont {
  public:
    // A character the font can show: its WinAnsi code and its width in glyph units (1000 units
    // are one text space unit).
    struct Glyph {
        std::uint8_t code;
        std::uint16_t width;
    };

    static const HelveticaFont& instance();

    std::string_view baseFont() const { return "Helvetica"; }
    std::string_view encoding() const { return "WinAnsiEncoding"; }

    // Nothing for a UTF-16 code unit outside the encoding (control characters, surrogates and
    // everything not among the 218 printable Windows-1252 characters).
    std::optional<Glyph> glyphOf(char16_t unit) const;

    // The widths of the text's code units added one by one to `start` in single precision;
    // nothing when the font cannot show one of them.
    std::optional<float> sumWidths(std::u16string_view text, float start = 0.0f) const;

    // The character's name in the Adobe Glyph List, ".notdef" when it has none; for the
    // characters that the font cannot show.
    std::string_view glyphName(char32_t codePoint) const;

  private:
    HelveticaFont() = default;
};

}  // namespace orv
