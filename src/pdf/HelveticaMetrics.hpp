#pragma once

#include <array>
#include <cstdint>
#include <span>

// The generated tables behind HelveticaFont (see tools/generate_helvetica.py).
namespace orv::helvetica_metrics {

// A WinAnsi character above Latin-1: its code point, its WinAnsi code and its glyph width.
struct ExtraGlyph {
    char16_t codePoint;
    std::uint8_t code;
    std::uint16_t width;
};

// A code point that the font cannot show, with the offset of its glyph name in kGlyphNames.
struct NamedCodePoint {
    char16_t codePoint;
    std::uint16_t nameOffset;
};

// Glyph width by Latin-1 code point (which is also its WinAnsi code); 0 where not encodable.
extern const std::array<std::uint16_t, 256> kLatin1Widths;
// Sorted by code point.
extern const std::array<ExtraGlyph, 27> kExtraGlyphs;
// Sorted by code point; only characters outside the encoding.
extern const std::span<const NamedCodePoint> kGlyphNameIndex;
// The names, each ended by a NUL.
extern const char kGlyphNames[];

}  // namespace orv::helvetica_metrics
