/*
 * Builds qpdf objects from plain C++ values and turns document strings back into UTF-8 for
 * display. pdfRectangle sends its numbers through pdfNumber, and textOf sends the decoded string
 * through utf8Text, so the rules of those two hold there as well. The functions share no state.
 */
#include "pdf/PdfValues.hpp"

#include "support/Failure.hpp"
#include "support/Text.hpp"
#include "support/Utf8.hpp"

#include <qpdf/QUtil.hh>

#include <charconv>
#include <cmath>

namespace orv {
namespace {

// The integer range that readers must support; whole numbers beyond it are written as reals.
constexpr double kSmallestPdfInteger = -2147483648.0;
constexpr double kLargestPdfInteger = 2147483647.0;

// Byte sequences a reader takes for an encoding mark at the start of a text string.
bool startsWithEncodingMark(std::string_view bytes) {
    return bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xEF\xBB\xBF");
}

}  // namespace

QPDFObjectHandle pdfTextString(std::string_view utf8) {
    std::string pdfDoc;
    const std::string text(utf8);
    // The text "þÿA" would encode to FE FF 41 and be read back as UTF-16, so it goes out as UTF-16
    // although each character has a code.
    if (QUtil::utf8_to_pdf_doc(text, pdfDoc, '?') && !startsWithEncodingMark(pdfDoc)) {
        return QPDFObjectHandle::newString(pdfDoc);
    }
    return QPDFObjectHandle::newString(QUtil::utf8_to_utf16(text));
}

QPDFObjectHandle pdfNumber(float value) {
    if (!std::isfinite(value)) {
        throw InvalidArgumentFailure("A PDF number must be finite");
    }
    if (value == 0.0f) {
        value = 0.0f;  // no "-0"
    }
    // Fixed notation of a finite float takes about 50 characters at most, so the conversion cannot
    // run out of room.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    const double exact = value;
    // 2147483648.0f prints as "2147483648" and gets ".0"; -2147483648 is still in range and stays
    // as it is. The comparison is in double because a float cannot hold 2147483647.
    if ((exact < kSmallestPdfInteger || exact > kLargestPdfInteger) &&
        text.find('.') == std::string::npos) {
        text += ".0";
    }
    return QPDFObjectHandle::newReal(text);
}

QPDFObjectHandle pdfRectangle(float llx, float lly, float urx, float ury) {
    return QPDFObjectHandle::newArray(
        {pdfNumber(llx), pdfNumber(lly), pdfNumber(urx), pdfNumber(ury)});
}

QPDFObjectHandle standardType1Font(const std::string& baseFont, const std::string& encoding) {
    auto font = QPDFObjectHandle::newDictionary();
    font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
    font.replaceKey("/BaseFont", QPDFObjectHandle::newName(baseFont));
    if (!encoding.empty()) {
        font.replaceKey("/Encoding", QPDFObjectHandle::newName(encoding));
    }
    return font;
}

std::string textOf(QPDFObjectHandle value) {
    return value.isString() ? utf8Text(value.getUTF8Value()) : std::string();
}

std::string utf8Text(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t start = at;
        // Relies on decodeUtf8At moving at past a well-formed sequence and leaving it in place
        // otherwise. The else branch then consumes one byte: 41 FF 42 gives A\xFFB.
        if (decodeUtf8At(bytes, at)) {
            text.append(bytes.substr(start, at - start));
        } else {
            const auto byte = static_cast<unsigned char>(bytes[at++]);
            text += "\\x";
            appendHexByte(text, byte);
        }
    }
    return text;
}

}  // namespace orv
