/*
 * Checks strict UTF-8 decoding one sequence at a time, together with the validity check for whole
 * texts, which must agree with it.
 */
#include "support/Utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orv {
namespace {

// One byte sequence, which either decodes as a whole to a single code point or not at all.
struct DecodeCase {
    std::string bytes;
    std::optional<char32_t> codePoint;  // nothing: no well-formed sequence
};

TEST(Utf8Test, DecodesWellFormedSequencesAndRejectsEverythingElse) {
    const DecodeCase cases[] = {
        {"A", U'A'},
        {"\xC3\xA9", U'\u00E9'},
        {"\xE2\x82\xAC", U'\u20AC'},
        {"\xED\x9F\xBF", U'\uD7FF'},  // just below the surrogates
        {"\xEE\x80\x80", U'\uE000'},  // just above them
        {"\xF0\x9D\x84\x9E", U'\U0001D11E'},
        {"\xF4\x8F\xBF\xBF", U'\U0010FFFF'},
        {"\xC0\xAF", std::nullopt},              // overlong '/'
        {"\xC1\xBF", std::nullopt},              // overlong
        {"\xE0\x80\xAF", std::nullopt},          // overlong
        {"\xF0\x80\x80\xAF", std::nullopt},      // overlong
        {"\xED\xA0\x80", std::nullopt},          // high surrogate
        {"\xED\xBF\xBF", std::nullopt},          // low surrogate
        {"\xF4\x90\x80\x80", std::nullopt},      // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", std::nullopt},  // five-byte form
        {"\xFF", std::nullopt},
        {"\x80", std::nullopt},      // continuation without a lead
        {"\xC3", std::nullopt},      // cut short
        {"\xE2\x82", std::nullopt},  // cut short
        {"\xC3\x28", std::nullopt},  // lead followed by ASCII
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        std::size_t pos = 0;
        EXPECT_EQ(decodeUtf8At(c.bytes, pos), c.codePoint);
        // Success moves the position past the sequence; failure leaves it where it was, so a
        // caller that wants to go on must advance it.
        EXPECT_EQ(pos, c.codePoint ? c.bytes.size() : 0U);
        EXPECT_EQ(isValidUtf8(c.bytes), c.codePoint.has_value());
        // With text on both sides, a sequence that was cut short now meets a space instead of the
        // end, and must still be refused.
        EXPECT_EQ(isValidUtf8("ok " + c.bytes + " ok"), c.codePoint.has_value());
    }
}

TEST(Utf8Test, WalksATextCodePointByCodePoint) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";
    std::u32string decoded;
    std::size_t pos = 0;
    // The loop ends on an empty result, which means either the end of the text or a malformed
    // sequence. Only the position tells them apart, which is why it is compared with the size
    // below: 1 + 2 + 3 + 4 = 10 bytes.
    while (const auto c = decodeUtf8At(text, pos)) {
        decoded += *c;
    }
    EXPECT_EQ(decoded, U"a\u00E9\u20AC\U0001D11E");
    EXPECT_EQ(pos, text.size());
    EXPECT_TRUE(isValidUtf8(""));
}

}  // namespace
}  // namespace orv
