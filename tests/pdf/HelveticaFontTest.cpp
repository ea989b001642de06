/*
 * Pins how characters become Helvetica codes, widths and glyph names. One table fixes known
 * characters together with ones the font must refuse, a sweep over the 16-bit range then bounds
 * the whole set, and a second table fixes the names. The lookups differ in their input: glyphOf
 * takes a UTF-16 code unit, glyphName a full code point.
 */
#include "pdf/HelveticaFont.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace orv {
namespace {

struct GlyphCase {
    char16_t unit;
    std::optional<std::uint8_t> code;  // nothing: the font cannot show it
    // Zero in the rows without a code, where it is not compared.
    std::uint16_t width;
};

TEST(HelveticaFontTest, ShowsTheWindows1252PrintablesWithTheirCodesAndWidths) {
    const GlyphCase cases[] = {
        {u' ', 0x20, 278},
        {u'a', 0x61, 556},
        {u'c', 0x63, 500},
        {u'l', 0x6C, 222},
        {u'H', 0x48, 722},
        {u'R', 0x52, 722},
        {u'W', 0x57, 944},
        {u':', 0x3A, 278},
        {u'.', 0x2E, 278},
        {u'-', 0x2D, 333},
        {u'~', 0x7E, 584},
        {u'\'', 0x27, 191},      // quotesingle
        {u'`', 0x60, 333},       // grave
        {u'\u00A0', 0xA0, 278},  // shown as space
        {u'\u00AD', 0xAD, 333},  // shown as hyphen
        {u'\u00B7', 0xB7, 278},  // periodcentered
        {u'\u00E9', 0xE9, 556},
        {u'\u00FF', 0xFF, 500},
        {u'\u00C6', 0xC6, 1000},
        {u'\u20AC', 0x80, 556},
        {u'\u201A', 0x82, 222},
        {u'\u0192', 0x83, 556},
        {u'\u2026', 0x85, 1000},
        {u'\u02C6', 0x88, 333},
        {u'\u2030', 0x89, 1000},
        {u'\u0152', 0x8C, 1000},
        {u'\u017D', 0x8E, 611},
        {u'\u2018', 0x91, 222},
        {u'\u2022', 0x95, 350},
        {u'\u2014', 0x97, 1000},
        {u'\u02DC', 0x98, 333},
        {u'\u2122', 0x99, 1000},
        {u'\u0153', 0x9C, 944},
        {u'\u0178', 0x9F, 667},
        {u'\t', std::nullopt, 0},
        {u'\r', std::nullopt, 0},
        {u'\n', std::nullopt, 0},
        {u'\u007F', std::nullopt, 0},
        {u'\u0080', std::nullopt, 0},
        {u'\u009F', std::nullopt, 0},
        {u'\u0101', std::nullopt, 0},
        {u'\u2219', std::nullopt, 0},
        {char16_t{0xD83D}, std::nullopt, 0},
        {u'\uFFFD', std::nullopt, 0},
    };
    const HelveticaFont& font = HelveticaFont::instance();
    for (const auto& c : cases) {
        // Names the failing row by its code unit in decimal, such as 8364 for the euro sign
        // U+20AC.
        SCOPED_TRACE(static_cast<int>(c.unit));
        const auto glyph = font.glyphOf(c.unit);
        // A mismatch ends the test here, so c.code is dereferenced below only when it holds a
        // value.
        ASSERT_EQ(glyph.has_value(), c.code.has_value());
        if (glyph) {
            EXPECT_EQ(glyph->code, *c.code);
            EXPECT_EQ(glyph->width, c.width);
        }
    }
}

TEST(HelveticaFontTest, EncodesExactly218CharactersEachToItsOwnCode) {
    bool codeTaken[256] = {};
    int encodable = 0;
    // The counter is wider than char16_t, which would wrap from 0xFFFF to 0 and never end the
    // loop.
    for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
        if (const auto glyph = HelveticaFont::instance().glyphOf(static_cast<char16_t>(unit))) {
            ++encodable;
            EXPECT_FALSE(codeTaken[glyph->code]) << "code " << int(glyph->code) << " twice";
            codeTaken[glyph->code] = true;
            EXPECT_GT(glyph->width, 0);
        }
    }
    // 95 printable ASCII characters, 27 in the range 0x80 to 0x9F and 96 from 0xA0 to 0xFF: 95 +
    // 27 + 96 = 218.
    EXPECT_EQ(encodable, 218);
}

TEST(HelveticaFontTest, NamesCharactersAfterTheAdobeGlyphList) {
    // A lone surrogate has no name. 0x1F600 does not fit 16 bits: cut to 0xF600 it would be looked
    // up as another character.
    const struct {
        char32_t codePoint;
        const char* name;
    } cases[] = {
        {0x0009, "controlHT"},      {0x000D, "controlCR"},
        {0x007F, "controlDEL"},     {0x0101, "amacron"},
        {0x03A9, "Omegagreek"},     {0x0110, "Dcroat"},  // of two names, the list's first
        {0x2219, "bulletoperator"}, {0xFB01, "fi"},
        {0x0000, ".notdef"},        {0xFFFD, ".notdef"},
        {0xD83D, ".notdef"},        {0x1F600, ".notdef"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HelveticaFont::instance().glyphName(c.codePoint), c.name)
            << std::hex << static_cast<std::uint32_t>(c.codePoint);
    }
}

}  // namespace
}  // namespace orv
