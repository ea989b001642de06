#pragma once

#include "pdf/Qpdf.hpp"

#include <string>
#include <string_view>

namespace orv {

// A PDF text string from UTF-8: PDFDocEncoding when every character has a code there, else
// UTF-16BE behind the byte order mark FE FF.
QPDFObjectHandle pdfTextString(std::string_view utf8);

// A number in plain decimal notation (no exponent), as short as it can be while reading back as
// the same float; a whole number beyond the 32-bit integer range gets ".0", so that it is read
// as a real. Fails for infinities and NaN, which PDF cannot hold.
QPDFObjectHandle pdfNumber(float value);

// [llx lly urx ury] from four numbers.
QPDFObjectHandle pdfRectangle(float llx, float lly, float urx, float ury);

// A standard Type 1 font dictionary: /Type /Font /Subtype /Type1 /BaseFont, and /Encoding when
// given (names with their slash, e.g. "/Helvetica", "/WinAnsiEncoding").
QPDFObjectHandle standardType1Font(const std::string& baseFont, const std::string& encoding = "");

// The text of a text string as UTF-8 (either encoding, made valid as utf8Text does); empty for
// anything else.
std::string textOf(QPDFObjectHandle value);

// Bytes that come from a document, made fit for messages and logs: every well-formed UTF-8
// sequence kept, every other byte written as \xNN (upper-case hexadecimal).
std::string utf8Text(std::string_view bytes);

}  // namespace orv
