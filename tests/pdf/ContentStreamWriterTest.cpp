#include "pdf/ContentStreamWriter.hpp"

#include "support/Failure.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace orv {
namespace {

using FontResource = ContentStreamWriter::FontResource;

TEST(ContentStreamWriterTest, FormatsNumbersHalfUpOnTheFloatsExactValue) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {24.347826f, "24.3478"},
        {101.0f, "101"},
        {0.0f, "0"},
        {-0.0f, "0"},
        {-1.5f, "-1.5"},
        {1.15f, "1.15"},
        {12.1739130f, "12.1739"},
        {0.03125f, "0.0313"},    // an exact tie goes up, not to the even digit
        {-0.03125f, "-0.0313"},  // and away from zero below it
        {0.00005f, "0"},         // 0.0000499999987...: below the tie, though float * 10000 is 0.5
        {-0.00004f, "0"},        // no "-0"
        {0.99994f, "0.9999"},
        {0.99999f, "1"},
        {8388607.5f, "8388607.5"},
        {16777216.0f, "16777216"},
        {1e10f, "10000000000"},
        {std::numeric_limits<float>::max(), "340282346638528859811704183484516925440"},
        {std::numeric_limits<float>::denorm_min(), "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ContentStreamWriter::formatNumber(c.value), c.text) << c.text;
    }
}

TEST(ContentStreamWriterTest, RefusesNumbersThatAreNotFinite) {
    for (const float value :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()}) {
        EXPECT_THROW(ContentStreamWriter::formatNumber(value), InvalidArgumentFailure);
    }
    ContentStreamWriter cs;
    EXPECT_THROW(cs.setNonStrokingColor(0, 0, std::numeric_limits<float>::infinity()),
                 InvalidArgumentFailure);
    EXPECT_EQ(cs.content(), "");
}

TEST(ContentStreamWriterTest, WritesTextObjectsAndEntersTheFontOnce) {
    const HelveticaFont& font = HelveticaFont::instance();
    ContentStreamWriter cs;
    cs.setNonStrokingColor(0, 0, 0);
    cs.beginText();
    cs.setFont(font, 24.3478260f);
    cs.newLineAtOffset(2, 33.6521740f);
    cs.showText(u"Asha");
    cs.endText();
    cs.beginText();
    cs.setFont(font, 12.5f);
    cs.newLineAtOffset(-1.25f, 0);
    cs.showText(u"a(b)c\\");
    cs.endText();
    EXPECT_EQ(cs.content(),
              "0 0 0 rg\n"
              "BT\n/F1 24.3478 Tf\n2 33.6522 Td\n(Asha) Tj\nET\n"
              "BT\n/F1 12.5 Tf\n-1.25 0 Td\n(a\\(b\\)c\\\\) Tj\nET\n");
    EXPECT_EQ(cs.fontResources(),
              (std::vector<FontResource>{{"F1", "Helvetica", "WinAnsiEncoding"}}));
}

TEST(ContentStreamWriterTest, WritesAHexStringWhenACodeIsAbove127) {
    const struct {
        std::u16string text;
        const char* written;
    } cases[] = {
        {u"", "() Tj\n"},
        {u"Ren\u00E9", "<52656EE9> Tj\n"},
        {u"\u0152\u20AC\u00A0", "<8C80A0> Tj\n"},
        {u"~", "(~) Tj\n"},
    };
    for (const auto& c : cases) {
        ContentStreamWriter cs;
        cs.beginText();
        cs.setFont(HelveticaFont::instance(), 10);
        cs.showText(c.text);
        EXPECT_EQ(cs.content(), std::string("BT\n/F1 10 Tf\n") + c.written);
    }
}

TEST(ContentStreamWriterTest, NamesTheFirstCharacterThatTheFontCannotShow) {
    const struct {
        std::u16string text;
        const char* message;
    } cases[] = {
        {u"Ma\u0101ra\t",
         "U+0101 ('amacron') is not available in the font Helvetica, encoding: "
         "WinAnsiEncoding"},
        {u"a\tb",
         "U+0009 ('controlHT') is not available in the font Helvetica, encoding: "
         "WinAnsiEncoding"},
        {u"line\r",
         "U+000D ('controlCR') is not available in the font Helvetica, encoding: "
         "WinAnsiEncoding"},
        {u"x\U0001F600",
         "U+1F600 ('.notdef') is not available in the font Helvetica, encoding: "
         "WinAnsiEncoding"},
        {std::u16string(1, char16_t{0xDE00}),
         "U+DE00 ('.notdef') is not available in the font Helvetica, "
         "encoding: WinAnsiEncoding"},
    };
    for (const auto& c : cases) {
        ContentStreamWriter cs;
        cs.beginText();
        cs.setFont(HelveticaFont::instance(), 10);
        const std::string before(cs.content());
        try {
            cs.showText(c.text);
            ADD_FAILURE() << "no failure for " << c.message;
        } catch (const InvalidArgumentFailure& e) {
            EXPECT_EQ(messageOf(e), c.message);
        }
        EXPECT_EQ(cs.content(), before);
    }
}

TEST(ContentStreamWriterTest, RefusesTextOutsideATextObjectOrWithoutAFont) {
    const HelveticaFont& font = HelveticaFont::instance();
    ContentStreamWriter outside;
    outside.setFont(font, 10);
    EXPECT_THROW(outside.showText(u"a"), Failure);
    EXPECT_THROW(outside.newLineAtOffset(1, 1), Failure);
    EXPECT_THROW(outside.endText(), Failure);

    ContentStreamWriter nested;
    nested.beginText();
    EXPECT_THROW(nested.beginText(), Failure);
    EXPECT_THROW(nested.showText(u"a"), Failure);  // no font yet
}

}  // namespace
}  // namespace orv
