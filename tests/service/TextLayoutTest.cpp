#include "service/TextLayout.hpp"

#include "pdf/ContentStreamWriter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv {
namespace {

using Lines = std::vector<std::u16string>;

// Widths as the content stream would write them.
std::string written(float value) {
    return ContentStreamWriter::formatNumber(value);
}

TEST(TextLayoutTest, MeasuresWithTheFontOrHalfTheSizePerCodeUnit) {
    const struct {
        std::u16string text;
        float fontSize;
        const char* width;
    } cases[] = {
        {u"Hello", 10, "22.78"},
        {u"ab cd", 10, "24.46"},
        {u"WWW", 10, "28.32"},
        {u"WWW cd", 10, "41.66"},
        {u"", 10, "0"},
        {u"Hello", 0, "0"},
        {u"Hello", -1, "-2.278"},
        {u"\u00A0\u00AD", 1000, "611"},  // as space and hyphen
        {u"a\tb", 10, "15"},             // the tab cannot be shown: all three count 5
        {u"H\u0101\u0101", 3, "4.5"},
        {u"\U0001F600", 10, "10"},  // two code units
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written(getStringWidth(c.text, c.fontSize)), c.width)
            << testing::PrintToString(std::string(c.text.begin(), c.text.end()));
    }
}

struct WrapCase {
    std::u16string text;
    float maxWidth;
    float fontSize;
    Lines lines;
};

TEST(TextLayoutTest, WrapsParagraphsWordsAndOverlongWords) {
    const WrapCase cases[] = {
        {u"", 100, 10, {u""}},
        {u"\n", 100, 10, {}},
        {u"\n\n\n", 100, 10, {}},
        {u"a\n\nb", 100, 10, {u"a", u"", u"b"}},
        {u"a\n", 100, 10, {u"a"}},
        {u"\na", 100, 10, {u"", u"a"}},
        {u"   ", 100, 10, {}},
        {u"a\n   \nb", 100, 10, {u"a", u"b"}},  // a paragraph of spaces gives no line
        {u"  ab   cd  ", 50, 10, {u"ab cd"}},
        {u"ab cd", 24, 10, {u"ab", u"cd"}},
        {u"ab cd", 25, 10, {u"ab cd"}},
        {u"ab cd", getStringWidth(u"ab cd", 10), 10, {u"ab cd"}},  // equal still fits
        {u"ab WWWWWW cd", 30, 10, {u"ab", u"WWW", u"WWW", u"cd"}},
        {u"WWWW ab", 30, 10, {u"WWW", u"W ab"}},
        {u"Reason: ab", 20, 10, {u"Rea", u"son:", u"ab"}},
        {u"ab\u00A0cd", 12, 10, {u"ab", u"\u00A0c", u"d"}},
        {u"WWWW", 5, 10, {u"W", u"W", u"W", u"W"}},
        {u"ab", -3, 10, {u"a", u"b"}},
        {u"WWW", getStringWidth(u"WWW", 10), 10, {u"WWW"}},  // exactly as wide: not broken
        {u"ab cd ef", 10, -1, {u"ab cd ef"}},
        {u"ab cd ef", 10, 0, {u"ab cd ef"}},
        {u"a\rb c", 100, 10, {u"a\rb c"}},  // a carriage return separates nothing
        // With a tab, a piece counts half the size per unit: "a\tb\t" is 20, "c dd" is measured.
        {u"a\tb\tc dd", 20, 10, {u"a\tb\t", u"c dd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text.begin(), c.text.end())) +
                     " within " + written(c.maxWidth));
        EXPECT_EQ(wrapTextHybrid(c.text, c.maxWidth, c.fontSize), c.lines);
    }
}

TEST(TextLayoutTest, BreaksAWordIntoPiecesThatFit) {
    const WrapCase cases[] = {
        {u"", 30, 10, {}},
        {u"WWWWWW", 30, 10, {u"WWW", u"WWW"}},
        {u"WWWWWWW", 30, 10, {u"WWW", u"WWW", u"W"}},
        {u"lllW", 5, 10, {u"ll", u"l", u"W"}},  // a piece alone may be wider than the limit
        {u"ab", 1000, 10, {u"ab"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text.begin(), c.text.end())));
        EXPECT_EQ(breakWordByCharacter(c.text, c.maxWidth, c.fontSize), c.lines);
    }
}

}  // namespace
}  // namespace orv
