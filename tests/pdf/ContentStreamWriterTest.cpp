/*
 * Checks the PDF content stream that ContentStreamWriter builds, first as exact text and then
 * through the tools qpdf and pdftotext. Showing text needs an order of calls: beginText, a font
 * and showText, then endText; the last test breaks that order and expects a Failure. pageWith
 * joins content and fontResources into a small PDF file that the tools can open. Where a colour or
 * a character is refused, the tests also check that the content stays as it was.
 */
#include "pdf/ContentStreamWriter.hpp"

#include "helpers/Command.hpp"
#include "helpers/TempDir.hpp"
#include "support/Failure.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace orv {
namespace {

using FontResource = ContentStreamWriter::FontResource;

// A one-page document whose page is the stream, with the fonts it registered.
std::string pageWith(const ContentStreamWriter& cs) {
    std::string fonts;
    // The stream selects a font by its key, such as F1, so the page must list it under the same
    // key.
    for (const auto& font : cs.fontResources()) {
        fonts += fmt::format("/{} << /Type /Font /Subtype /Type1 /BaseFont /{} /Encoding /{} >> ",
                             font.key, font.baseFont, font.encoding);
    }
    // Objects are numbered by their place here, from 1, and refer to each other by number: 2 0 R
    // is the page tree and 4 0 R the stream. A new order needs new references.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 100] /Resources << /Font << " + fonts +
            ">> >> /Contents 4 0 R >>",
        fmt::format("<< /Length {} >>\nstream\n{}\nendstream", cs.content().size(), cs.content()),
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, because the cross-reference table must give the
        // position of its first byte.
        offsets.push_back(pdf.size());
        pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
    }
    const std::size_t xref = pdf.size();
    // Four objects give a count of 5, as the table starts with the free entry 0.
    pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
    for (const std::size_t offset : offsets) {
        // An entry must be exactly 20 bytes long, so the blank before the line break belongs to
        // it.
        pdf += fmt::format("{:010} 00000 n \n", offset);
    }
    pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                       objects.size() + 1, xref);
    return pdf;
}

TEST(ContentStreamWriterTest, FormatsNumbersHalfUpOnTheFloatsExactValue) {
    // Numbers get at most four decimals, lose trailing zeros and have no exponent, not even for
    // the largest float. 1.15f is really 1.14999998 or so, which rounds back to 1.15. 8388607.5 is
    // the largest float that still has a fraction.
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
    // The first two components were valid, so the empty content shows that nothing is written
    // before the third is checked.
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
    // Parentheses and the backslash have a meaning in a PDF literal string, so each gets a
    // backslash in front.
    cs.showText(u"a(b)c\\");
    cs.endText();
    EXPECT_EQ(cs.content(),
              "0 0 0 rg\n"
              "BT\n/F1 24.3478 Tf\n2 33.6522 Td\n(Asha) Tj\nET\n"
              "BT\n/F1 12.5 Tf\n-1.25 0 Td\n(a\\(b\\)c\\\\) Tj\nET\n");
    // Both setFont calls used the same font, so they share the key F1 and leave one entry,
    // whatever the size.
    EXPECT_EQ(cs.fontResources(),
              (std::vector<FontResource>{{"F1", "Helvetica", "WinAnsiEncoding"}}));
}

// One code above 127 turns the whole string into hex, plain letters included: Ren becomes 52656E,
// followed by E9. The codes are those of WinAnsiEncoding, where the euro sign is 80. The tilde is
// 126 and stays literal.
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

TEST(ContentStreamWriterTest, WritesAStreamThatPdfReadersShowAsTheText) {
    ContentStreamWriter cs;
    cs.setNonStrokingColor(0, 0, 0);
    const std::u16string lines[] = {u"Ren\u00E9 \u20AC5 \u201Cq\u201D \u0152uvre \u2013 \u00FF",
                                    u"a(b)c\\d ~"};
    // The lines start at 80 and 60, inside the page height of 100 that pageWith sets.
    float y = 80;
    for (const auto& line : lines) {
        cs.beginText();
        cs.setFont(HelveticaFont::instance(), 12);
        cs.newLineAtOffset(10, y);
        cs.showText(line);
        cs.endText();
        y -= 20;
    }
    test::TempDir dir;
    test::writeFile(dir / "page.pdf", pageWith(cs));

    // Checks the file structure before the text, so that a fault in the wrapper from pageWith
    // shows up as such.
    const auto check = test::runCommand({"qpdf", "--check", (dir / "page.pdf").string()});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    // The final dash sends the text to standard output, where the test reads it.
    const auto text =
        test::runCommand({"pdftotext", "-enc", "UTF-8", (dir / "page.pdf").string(), "-"});
    ASSERT_EQ(text.exitCode, 0) << text.output;
    // The literal is split after \xAC because the digit 5 would otherwise be read as part of the
    // hex escape.
    EXPECT_EQ(text.output,
              "Ren\xC3\xA9 \xE2\x82\xAC"
              "5 \xE2\x80\x9Cq\xE2\x80\x9D \xC5\x92uvre \xE2\x80\x93 "
              "\xC3\xBF\na(b)c\\d ~\n\n\f");  // the reader ends the block with an empty line
}

TEST(ContentStreamWriterTest, NamesTheFirstCharacterThatTheFontCannotShow) {
    // The first row has two unusable characters, and the message names the earlier one. A
    // surrogate pair is reported as one code point, U+1F600, but a lone half under its own value.
    // That half is built from a number because a literal may not contain it as an escape.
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
        // A copy from before the call. In a\tb the first letter could be shown, yet it must not
        // reach the content once the tab is refused.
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
    // Accepted outside a text object, so the showText failure below is not due to a missing font.
    outside.setFont(font, 10);
    EXPECT_THROW(outside.showText(u"a"), Failure);
    EXPECT_THROW(outside.newLineAtOffset(1, 1), Failure);
    EXPECT_THROW(outside.endText(), Failure);

    // Text objects do not nest, and beginText alone brings no font.
    ContentStreamWriter nested;
    nested.beginText();
    EXPECT_THROW(nested.beginText(), Failure);
    EXPECT_THROW(nested.showText(u"a"), Failure);  // no font yet
}

}  // namespace
}  // namespace orv
