/*
 * Pins down how PDF values become file text and how numbers and text become PDF values. Each test
 * walks a table of inputs beside the exact output expected. The number table goes through
 * pdfNumber and then serializeValue, so a mistake in either shows up there, and text strings are
 * checked both ways, encoded to bytes and decoded again by textOf.
 */
#include "pdf/PdfSerializer.hpp"
#include "pdf/PdfValues.hpp"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(PdfSerializer, WritesValuesInFileSyntax) {
    const struct {
        QPDFObjectHandle value;
        std::string written;
    } cases[] = {
        {QPDFObjectHandle::newName("/Adobe.PPKLite"), "/Adobe.PPKLite"},
        {QPDFObjectHandle::newName("/A B#C(D)/%"), "/A#20B#23C#28D#29#2F#25"},
        {QPDFObjectHandle::newName("/Caf\xC3\xA9"), "/Caf#C3#A9"},
        {QPDFObjectHandle::newString("plain"), "(plain)"},
        {QPDFObjectHandle::newString("a (b) c\\d"), "(a \\(b\\) c\\\\d)"},
        {QPDFObjectHandle::newString("line\nbreak"), "<6C696E650A627265616B>"},
        {QPDFObjectHandle::newString(std::string("\0\xFF", 2)), "<00FF>"},
        {QPDFObjectHandle::newInteger(-2147483648LL), "-2147483648"},
        {QPDFObjectHandle::newBool(false), "false"},
        {QPDFObjectHandle::newNull(), "null"},
        {QPDFObjectHandle::parse("[1 /N (s) [2.5]]"), "[1 /N (s) [2.5]]"},
        {QPDFObjectHandle::parse("<< /B 2 /A << /C true >> >>"),
         "<<\n/A <<\n/C true\n>>\n/B 2\n>>"},
    };
    // A newline turns the whole string to hex, plain letters included: it is the 0A between
    // 6C696E65 and 627265616B. Dictionary keys are written in sorted order, so /A comes out ahead
    // of /B although /B was parsed first.
    for (const auto& c : cases) {
        EXPECT_EQ(serializeValue(c.value), c.written);
    }
}

// 16777217 has no float of its own: the literal is already 16777216 before pdfNumber sees it, so
// that is what must be written.
TEST(PdfValues, NumbersArePlainDecimalAndAsShortAsTheFloat) {
    const struct {
        float value;
        std::string written;
    } cases[] = {
        {100.0f, "100"},
        {12.5f, "12.5"},
        {0.1f, "0.1"},
        {-0.0f, "0"},
        {-37.25f, "-37.25"},
        {16777217.0f, "16777216"},
        {1e-7f, "0.0000001"},
        {300.75f, "300.75"},
        // Beyond the 32-bit integer range only a real is read as written.
        {2147483520.0f, "2147483520"},
        {2147483648.0f, "2147483648.0"},
        {-2147483648.0f, "-2147483648"},
        {-4294967296.0f, "-4294967296.0"},
        {3e9f, "3000000000.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serializeValue(pdfNumber(c.value)), c.written) << c.value;
    }
    EXPECT_EQ(serializeValue(pdfRectangle(100, 200, 350.5f, 260)), "[100 200 350.5 260]");
}

TEST(PdfValues, TextStringsUsePdfDocEncodingWhereTheyCanElseUtf16) {
    const struct {
        std::string utf8;
        std::string bytes;
    } cases[] = {
        {"Plain", "Plain"},
        {"Z\xC3\xBCrich", "Z\xFCrich"},                        // ü
        {"\xE2\x82\xAC 5", "\xA0 5"},                          // € has a code in PDFDocEncoding
        {"\xE2\x80\x94", "\x84"},                              // em dash
        {"\xE6\x97\xA5", std::string("\xFE\xFF\x65\xE5", 4)},  // 日
        {"Ω", std::string("\xFE\xFF\x03\xA9", 4)},
        // þÿ would read back as a byte order mark: UTF-16 instead.
        {"\xC3\xBE\xC3\xBF", std::string("\xFE\xFF\x00\xFE\x00\xFF", 6)},
        {"", ""},
    };
    // Ü fits in the single byte DC or FC of its case, while Ω has no such code and needs the mark
    // FE FF followed by 03 A9.
    for (const auto& c : cases) {
        auto string = pdfTextString(c.utf8);
        EXPECT_EQ(string.getStringValue(), c.bytes) << c.utf8;
        EXPECT_EQ(textOf(string), c.utf8);
    }
}

}  // namespace
}  // namespace orv
