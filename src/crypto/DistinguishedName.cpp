#include "crypto/DistinguishedName.hpp"

#include "crypto/DerReader.hpp"
#include "crypto/DerWriter.hpp"
#include "support/Failure.hpp"
#include "support/Text.hpp"
#include "support/Utf8.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace orv {
namespace {

struct Keyword {
    std::vector<std::uint8_t> oid;
    std::string_view text;
};

const std::array<Keyword, 9>& keywords() {
    static const std::array<Keyword, 9> table{{
        {encodeObjectIdentifier("2.5.4.3"), "CN"},
        {encodeObjectIdentifier("2.5.4.6"), "C"},
        {encodeObjectIdentifier("2.5.4.7"), "L"},
        {encodeObjectIdentifier("2.5.4.8"), "ST"},
        {encodeObjectIdentifier("2.5.4.10"), "O"},
        {encodeObjectIdentifier("2.5.4.11"), "OU"},
        {encodeObjectIdentifier("2.5.4.9"), "STREET"},
        {encodeObjectIdentifier("0.9.2342.19200300.100.1.25"), "DC"},
        {encodeObjectIdentifier("0.9.2342.19200300.100.1.1"), "UID"},
    }};
    return table;
}

// ASN.1 universal tags of the string types that names hold.
constexpr std::uint8_t kUtf8String = 0x0C;
constexpr std::uint8_t kPrintableString = 0x13;
constexpr std::uint8_t kTeletexString = 0x14;
constexpr std::uint8_t kIa5String = 0x16;
constexpr std::uint8_t kGeneralString = 0x1B;
constexpr std::uint8_t kUniversalString = 0x1C;
constexpr std::uint8_t kBmpString = 0x1E;

void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isValidUniversalString(std::span<const std::uint8_t> octets) {
    if (octets.size() % 4 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < octets.size(); i += 4) {
        const std::uint32_t c = std::uint32_t{octets[i]} << 24 |
                                std::uint32_t{octets[i + 1]} << 16 |
                                std::uint32_t{octets[i + 2]} << 8 | octets[i + 3];
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return false;
        }
    }
    return true;
}

bool isValidBmpString(std::span<const std::uint8_t> octets) {
    if (octets.size() % 2 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < octets.size(); i += 2) {
        if (octets[i] >= 0xD8 && octets[i] <= 0xDF) {
            return false;
        }
    }
    return true;
}

// A value of a Unicode string type must hold characters of that type: a certificate whose name
// holds broken text cannot be read by the verifiers of the signatures it would go into.
void checkDecodes(const DerElement& value) {
    const bool valid = [&] {
        switch (value.identifier) {
            case kUtf8String:
                return isValidUtf8(
                    {reinterpret_cast<const char*>(value.content.data()), value.content.size()});
            case kBmpString:
                return isValidBmpString(value.content);
            case kUniversalString:
                return isValidUniversalString(value.content);
            default:
                return true;
        }
    }();
    if (!valid) {
        throw Failure("Malformed name: a text value that is no text of its type");
    }
}

// The characters of a string value as UTF-8, which checkDecodes has found whole; nothing for the
// types that are shown as their encoding.
std::optional<std::string> textOf(const DerElement& value) {
    const auto octets = value.content;
    switch (value.identifier) {
        case kUtf8String:
            return std::string(octets.begin(), octets.end());
        case kPrintableString:
        case kTeletexString:
        case kIa5String:
        case kGeneralString: {
            std::string text;
            for (const std::uint8_t c : octets) {
                appendUtf8(text, c);
            }
            return text;
        }
        case kBmpString: {
            std::string text;
            for (std::size_t i = 0; i < octets.size(); i += 2) {
                appendUtf8(text, std::uint32_t{octets[i]} << 8 | octets[i + 1]);
            }
            return text;
        }
        default:
            return std::nullopt;
    }
}

std::string hexValue(const DerElement& value) {
    std::string text = "#";
    for (const std::uint8_t octet : value.encoding) {
        appendHexByte(text, octet, HexCase::lower);
    }
    return text;
}

std::string escaped(std::string_view value) {
    const auto isEdgeSpace = [](char c) { return c == ' ' || c == '\r'; };
    const std::size_t lead = static_cast<std::size_t>(
        std::find_if_not(value.begin(), value.end(), isEdgeSpace) - value.begin());
    const std::size_t trailStart =
        value.size() -
        static_cast<std::size_t>(std::find_if_not(value.rbegin(), value.rend(), isEdgeSpace) -
                                 value.rbegin());
    std::string text;
    text.reserve(value.size() + 8);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A NUL is written as a hexadecimal pair, so that the text holds no zero character that
        // could end it early for C string functions.
        if (c == '\0') {
            text += "\\00";
            continue;
        }
        if (std::string_view(",=+<>#;\"\\").find(c) != std::string_view::npos || i < lead ||
            i >= trailStart) {
            text += '\\';
        }
        text += c;
    }
    return text;
}

std::string formatPair(std::span<const std::uint8_t> pairContent) {
    DerReader pair(pairContent);
    const auto type = pair.next(asn1::kObjectIdentifier).content;
    const DerElement value = pair.next();
    if (!pair.atEnd()) {
        throw Failure("Malformed name: an attribute with more than one value");
    }
    checkDecodes(value);
    const auto& table = keywords();
    const auto keyword = std::find_if(table.begin(), table.end(), [&](const Keyword& k) {
        return std::ranges::equal(k.oid, type);
    });
    if (keyword == table.end()) {
        return dottedOid(type) + "=" + hexValue(value);
    }
    const auto text = textOf(value);
    return std::string(keyword->text) + "=" + (text ? escaped(*text) : hexValue(value));
}

// Appends the decimal digits of `digits` * 128 + `add` in place (most significant first).
void timesBase128Plus(std::string& digits, unsigned add) {
    unsigned carry = add;
    for (auto d = digits.rbegin(); d != digits.rend(); ++d) {
        const unsigned v = static_cast<unsigned>(*d - '0') * 128 + carry;
        *d = static_cast<char>('0' + v % 10);
        carry = v / 10;
    }
    while (carry > 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
        carry /= 10;
    }
}

// The decimal text of `digits` - 80, for a number of at least 80.
std::string minus80(std::string digits) {
    int borrow = 0;
    int subtrahend = 80;
    for (auto d = digits.rbegin(); d != digits.rend(); ++d) {
        int v = (*d - '0') - subtrahend % 10 - borrow;
        subtrahend /= 10;
        borrow = v < 0 ? 1 : 0;
        *d = static_cast<char>('0' + (v + 10) % 10);
    }
    const std::size_t start = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    return digits.substr(start);
}

}  // namespace

std::string dottedOid(std::span<const std::uint8_t> content) {
    if (content.empty() || (content.back() & 0x80) != 0) {
        throw Failure("Malformed object identifier");
    }
    std::string text;
    std::string arc(1, '0');
    for (const std::uint8_t octet : content) {
        timesBase128Plus(arc, octet & 0x7F);
        if ((octet & 0x80) != 0) {
            continue;
        }
        if (text.empty()) {
            // The first subidentifier holds the first two arcs: 40 * first + second.
            if (arc.size() <= 2 && std::stoi(arc) < 80) {
                const int value = std::stoi(arc);
                text = std::to_string(value / 40) + "." + std::to_string(value % 40);
            } else {
                text = "2." + minus80(arc);
            }
        } else {
            text += '.';
            text += arc;
        }
        arc.assign(1, '0');
    }
    return text;
}

std::string formatRfc2253(std::span<const std::uint8_t> nameDer) {
    DerReader outer(nameDer);
    DerReader rdnSequence(outer.next(asn1::kSequence).content);
    std::vector<std::string> rdns;
    while (!rdnSequence.atEnd()) {
        DerReader rdn(rdnSequence.next(asn1::kSet).content);
        std::string text;
        do {
            if (!text.empty()) {
                text += '+';
            }
            text += formatPair(rdn.next(asn1::kSequence).content);
        } while (!rdn.atEnd());
        rdns.push_back(std::move(text));
    }
    std::string text;
    for (auto rdn = rdns.rbegin(); rdn != rdns.rend(); ++rdn) {
        if (!text.empty()) {
            text += ',';
        }
        text += *rdn;
    }
    return text;
}

std::optional<std::string> findDnField(std::string_view dn, std::string_view field) {
    std::string exact(field);
    exact += '=';
    std::string lower = exact;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    for (std::size_t start = 0; start <= dn.size();) {
        const std::size_t comma = std::min(dn.find(',', start), dn.size());
        const std::string_view piece = trimmedOfControls(dn.substr(start, comma - start));
        for (const std::string_view prefix : {std::string_view(exact), std::string_view(lower)}) {
            if (piece.starts_with(prefix)) {
                return std::string(trimmedOfControls(piece.substr(prefix.size())));
            }
        }
        start = comma + 1;
    }
    return std::nullopt;
}

}  // namespace orv
