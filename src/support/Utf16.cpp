/*
 * Converts text between UTF-8 and UTF-16, one code point at a time. On the way to UTF-16,
 * decodeUtf8At checks the bytes and moves the position, and appendUtf16 writes one or two units;
 * on the way back, codePointAt joins surrogate pairs and appendUtf8 writes one to four bytes.
 * Damaged input is replaced, not reported, so both loops run to the end of their text.
 */
#include "support/Utf16.hpp"

#include "support/Utf8.hpp"

namespace orv {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void appendUtf16(std::u16string& out, char32_t codePoint) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
        return;
    }
    // The remainder fits in 20 bits, ten for each half: U+1F600 leaves 0xF600, which gives 0xD800
    // + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    codePoint -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
}

void appendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Enough for the whole result: a sequence gives no more units than it has bytes, and a refused
    // byte gives one.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (const auto codePoint = decodeUtf8At(text, pos)) {
            appendUtf16(out, *codePoint);
        } else {
            out.push_back(static_cast<char16_t>(kReplacement));
            // decodeUtf8At leaves pos alone when it refuses, so without this step the loop would
            // not end.
            ++pos;
        }
    }
    return out;
}

char32_t codePointAt(std::u16string_view text, std::size_t index) {
    const char16_t unit = text[index];
    if (isHighSurrogate(unit) && index + 1 < text.size() && isLowSurrogate(text[index + 1])) {
        return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
               (text[index + 1] - 0xDC00);
    }
    return unit;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t codePoint = codePointAt(text, i);
        if (codePoint >= 0x10000) {
            // Values this high come only from a pair; its low half must be skipped or it would be
            // written again as U+FFFD.
            ++i;
        } else if (isHighSurrogate(text[i]) || isLowSurrogate(text[i])) {
            codePoint = kReplacement;
        }
        appendUtf8(out, codePoint);
    }
    return out;
}

}  // namespace orv
