/*
 * Checks conversion between UTF-8 and UTF-16 and the reading of code points by code unit index.
 * Malformed input does not fail in either direction but yields U+FFFD.
 */
#include "support/Utf16.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orv {
namespace {

// After a bad byte, decoding resumes at the very next one: "\xC3(" keeps its bracket, and the
// cut-off "\xE2\x82" gives two replacements, not one.
TEST(Utf16Test, ConvertsUtf8AndReplacesEachByteThatStartsNoSequence) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"Asha Rao", u"Asha Rao"},
        {"Ren\xC3\xA9 \xE2\x82\xAC", u"Ren\u00E9 \u20AC"},
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"},  // two code units
        {"a\xC3(b", u"a\uFFFD(b"},
        {"\xE2\x82", u"\uFFFD\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate is no character
        {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
        {"\xFF\n", u"\uFFFD\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.utf8));
        EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16);
    }
}

TEST(Utf16Test, ConvertsBackAndReplacesSurrogatesWithoutPartner) {
    const std::u16string loneHigh(1, char16_t{0xD83D});
    const std::u16string loneLow(1, char16_t{0xDE00});
    // A low half before a high half is no pair, so each is replaced separately. The last literal
    // is split because "b" would otherwise be read as another hex digit of the escape.
    const struct {
        std::u16string utf16;
        std::string utf8;
    } cases[] = {
        {u"Ren\u00E9 \u20AC \U0001F600", "Ren\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {u"\u007F\u0080\u07FF\u0800\uFFFF", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {u"a" + loneHigh, "a\xEF\xBF\xBD"},
        {loneLow + loneHigh + u"b",
         "\xEF\xBF\xBD\xEF\xBF\xBD"
         "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.utf8));
        EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8);
    }
}

// Indexes count code units: the pair occupies 1 and 2, and the lone high half sits at 3.
TEST(Utf16Test, ReadsCodePointsAcrossSurrogatePairs) {
    const std::u16string text = u"a\U0001F600" + std::u16string(1, char16_t{0xDBFF});
    EXPECT_EQ(codePointAt(text, 0), U'a');
    EXPECT_EQ(codePointAt(text, 1), U'\U0001F600');
    EXPECT_EQ(codePointAt(text, 2), char32_t{0xDE00});  // a low half alone is itself
    EXPECT_EQ(codePointAt(text, 3), char32_t{0xDBFF});  // so is a high half at the end
}

}  // namespace
}  // namespace orv
