/*
 * Appends PDF text operators to one growing string, operands first, and records each distinct font
 * once as a resource. Numbers pass through formatNumber; text passes through encodeString and then
 * appendString. Showing text needs an open text object and a selected font, but the font may be
 * selected beforehand and stays selected after endText. Checks and conversions come before the
 * stream grows, so input that is refused leaves content_ unchanged.
 */
#include "pdf/ContentStreamWriter.hpp"

#include "support/Failure.hpp"
#include "support/Text.hpp"
#include "support/Utf16.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orv {
namespace {

// Floats from 2^23 on have no fraction.
constexpr double kLargestWithFraction = 8388608.0;

// Yields one byte per UTF-16 unit, looked up in the font. The codes are built apart from the
// stream, so a character without a glyph throws before showText has written anything.
std::string encodeString(const HelveticaFont& font, std::u16string_view text) {
    std::string codes;
    codes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto glyph = font.glyphOf(text[i]);
        if (!glyph) {
            const char32_t codePoint = codePointAt(text, i);
            throw InvalidArgumentFailure(
                fmt::format("U+{:04X} ('{}') is not available in the font {}, encoding: {}",
                            static_cast<std::uint32_t>(codePoint), font.glyphName(codePoint),
                            font.baseFont(), font.encoding()));
        }
        codes.push_back(static_cast<char>(glyph->code));
    }
    return codes;
}

// Codes below 128 throughout give a literal string, and a single higher one turns the whole string
// to hex: a(b becomes (a\(b), while the bytes 0x80 0x41 become <8041>. Empty input gives ().
void appendString(std::string& out, std::string_view codes) {
    const bool literal = std::all_of(codes.begin(), codes.end(), [](char code) {
        return static_cast<unsigned char>(code) < 128;
    });
    if (literal) {
        out.push_back('(');
        for (const char code : codes) {
            // An unescaped parenthesis could end the string early or leave it open, and a
            // backslash would start an escape.
            if (code == '(' || code == ')' || code == '\\') {
                out.push_back('\\');
            }
            out.push_back(code);
        }
        out.push_back(')');
        return;
    }
    out.push_back('<');
    for (const char code : codes) {
        // char may be signed; without the cast, a code from 128 up would shift as a negative
        // number and give a wrong hex digit.
        const auto byte = static_cast<unsigned char>(code);
        out.push_back(hexDigit(byte >> 4u));
        out.push_back(hexDigit(byte & 0x0Fu));
    }
    out.push_back('>');
}

}  // namespace

std::string ContentStreamWriter::formatNumber(float value) {
    if (!std::isfinite(value)) {
        throw InvalidArgumentFailure(
            fmt::format("{} cannot be written as a number in a content stream", value));
    }
    // A double holds the float exactly, and so does ten thousand times it (24 + 14 bits), so the
    // rounding works on the float's exact decimal value.
    const double magnitude = std::fabs(static_cast<double>(value));
    std::string digits;
    if (magnitude >= kLargestWithFraction) {
        digits = fmt::format("{:.0f}", magnitude);
    } else {
        // Works in ten-thousandths: 24.347826 scales to about 243478.26 and rounds to 243478,
        // which splits into 24 and 3478. Since the magnitude is below 2^23, the result fits easily
        // into 64 bits.
        const double scaled = magnitude * 10000.0;
        double whole = std::floor(scaled);
        if (scaled - whole >= 0.5) {
            whole += 1.0;
        }
        const auto units = static_cast<std::uint64_t>(whole);
        // Returning before the sign is added keeps a tiny negative such as -0.00001 from being
        // written as -0.
        if (units == 0) {
            return "0";
        }
        digits = std::to_string(units / 10000);
        if (std::uint64_t fraction = units % 10000; fraction != 0) {
            // places keeps the zeros that lead the fraction: 1.05 leaves 500 of 10000, which is
            // stripped to 5 with two places and printed as .05 rather than .5.
            int places = 4;
            while (fraction % 10 == 0) {
                fraction /= 10;
                --places;
            }
            digits += fmt::format(".{:0{}}", fraction, places);
        }
    }
    if (value < 0) {
        digits.insert(digits.begin(), '-');
    }
    return digits;
}

void ContentStreamWriter::setNonStrokingColor(float red, float green, float blue) {
    writeOperands({red, green, blue});
    writeOperator("rg");
}

void ContentStreamWriter::beginText() {
    if (inText_) {
        throw Failure("A text object cannot begin inside another one");
    }
    inText_ = true;
    writeOperator("BT");
}

void ContentStreamWriter::endText() {
    if (!inText_) {
        throw Failure("No text object is open to end");
    }
    inText_ = false;
    writeOperator("ET");
}

void ContentStreamWriter::setFont(const HelveticaFont& font, float fontSize) {
    FontResource resource{"", std::string(font.baseFont()), std::string(font.encoding())};
    auto entered = std::find_if(fonts_.begin(), fonts_.end(), [&](const FontResource& known) {
        return known.baseFont == resource.baseFont && known.encoding == resource.encoding;
    });
    // Fonts are compared by name and encoding, not by address, so selecting an equal font again
    // reuses its key. Entries are never removed, so numbering by count (F1, F2) cannot repeat a
    // key.
    if (entered == fonts_.end()) {
        resource.key = fmt::format("F{}", fonts_.size() + 1);
        entered = fonts_.insert(fonts_.end(), std::move(resource));
    }
    // Formatted before font_ and content_ change, because a size that is not finite throws here.
    const std::string sizeText = formatNumber(fontSize);
    font_ = &font;
    content_ += '/';
    content_ += entered->key;
    content_ += ' ';
    content_ += sizeText;
    content_ += ' ';
    writeOperator("Tf");
}

void ContentStreamWriter::newLineAtOffset(float tx, float ty) {
    if (!inText_) {
        throw Failure("The text position can only move inside a text object");
    }
    writeOperands({tx, ty});
    writeOperator("Td");
}

void ContentStreamWriter::showText(std::u16string_view text) {
    if (!inText_) {
        throw Failure("Text can only be shown inside a text object");
    }
    if (font_ == nullptr) {
        throw Failure("Text can only be shown after a font is selected");
    }
    const std::string codes = encodeString(*font_, text);
    appendString(content_, codes);
    content_ += ' ';
    writeOperator("Tj");
}

void ContentStreamWriter::writeOperands(std::initializer_list<float> values) {
    // All formatted first, so that a number that cannot be written leaves the stream as it was.
    std::string operands;
    for (const float value : values) {
        operands += formatNumber(value);
        operands += ' ';
    }
    content_ += operands;
}

void ContentStreamWriter::writeOperator(std::string_view op) {
    content_ += op;
    content_ += '\n';
}

}  // namespace orv
