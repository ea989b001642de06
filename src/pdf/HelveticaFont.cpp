/*
 * Looks up Helvetica's codes, widths and glyph names in constant tables. Low code units index a
 * width table directly, while the rest go through a binary search over extra glyphs. Names for
 * error messages come from a separate search by code point. Both searches need their tables sorted
 * by code point.
 */
#include "pdf/HelveticaFont.hpp"

#include "pdf/HelveticaMetrics.hpp"

#include <algorithm>

namespace orv {

namespace metrics = helvetica_metrics;

const HelveticaFont& HelveticaFont::instance() {
    // Built on first use; the language makes this initialisation thread-safe.
    static const HelveticaFont font;
    return font;
}

std::optional<HelveticaFont::Glyph> HelveticaFont::glyphOf(char16_t unit) const {
    if (unit < metrics::kLatin1Widths.size()) {
        const std::uint16_t width = metrics::kLatin1Widths[unit];
        // A zero width marks a unit that the encoding lacks.
        if (width == 0) {
            return std::nullopt;
        }
        // In this range the code equals the unit, so 'A' is 65.
        return Glyph{static_cast<std::uint8_t>(unit), width};
    }
    const auto& extras = metrics::kExtraGlyphs;
    const auto found = std::lower_bound(
        extras.begin(), extras.end(), unit,
        [](const metrics::ExtraGlyph& glyph, char16_t value) { return glyph.codePoint < value; });
    // The search stops at the first entry not below the unit, which may be a different character.
    if (found == extras.end() || found->codePoint != unit) {
        return std::nullopt;
    }
    return Glyph{found->code, found->width};
}

std::optional<float> HelveticaFont::sumWidths(std::u16string_view text, float start) const {
    float sum = start;
    for (const char16_t unit : text) {
        // A shortcut for the common case; a zero width falls through to glyphOf, which rejects it.
        if (unit < metrics::kLatin1Widths.size() && metrics::kLatin1Widths[unit] != 0) {
            sum += static_cast<float>(metrics::kLatin1Widths[unit]);
        } else if (const auto glyph = glyphOf(unit)) {
            sum += static_cast<float>(glyph->width);
        } else {
            return std::nullopt;
        }
    }
    // Empty text returns the start value unchanged.
    return sum;
}

std::string_view HelveticaFont::glyphName(char32_t codePoint) const {
    const auto& index = metrics::kGlyphNameIndex;
    const auto found = std::lower_bound(index.begin(), index.end(), codePoint,
                                        [](const metrics::NamedCodePoint& entry, char32_t value) {
                                            return entry.codePoint < value;
                                        });
    if (found == index.end() || found->codePoint != codePoint) {
        return ".notdef";
    }
    // The name runs from its offset to the next zero byte.
    return std::string_view(metrics::kGlyphNames + found->nameOffset);
}

}  // namespace orv
