#include "crypto/DerWriter.hpp"

#include "support/Failure.hpp"

#include <algorithm>
#include <charconv>

namespace orv {
namespace {

// Writes seven bits per octet, highest group first, with the top bit set on all but the last: 840
// becomes 86 48. Ten groups hold 64 bits.
void appendBase128(std::vector<std::uint8_t>& out, std::uint64_t value) {
    std::uint8_t groups[10];
    int count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1) {
        out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
    }
    out.push_back(groups[0]);
}

// X.690 11.6: compared as octet strings, the shorter padded with zero octets at its end.
bool derSetOrder(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    const auto common = static_cast<std::ptrdiff_t>(std::min(a.size(), b.size()));
    const auto mismatch = std::mismatch(a.begin(), a.begin() + common, b.begin());
    if (mismatch.first != a.begin() + common) {
        return *mismatch.first < *mismatch.second;
    }
    const auto& longer = a.size() < b.size() ? b : a;
    const bool restIsZero =
        std::all_of(longer.begin() + common, longer.end(), [](std::uint8_t o) { return o == 0; });
    return !restIsZero && a.size() < b.size();
}

}  // namespace

std::vector<std::uint8_t> encodeObjectIdentifier(std::string_view dotted) {
    std::vector<std::uint64_t> arcs;
    const char* p = dotted.data();
    const char* end = p + dotted.size();
    // Testing arcs.empty() sends an empty text through the loop once, where from_chars rejects it.
    while (p != end || arcs.empty()) {
        std::uint64_t arc = 0;
        const auto [next, ec] = std::from_chars(p, end, arc);
        // from_chars also reports numbers beyond 64 bits. A dot at the very end is refused here,
        // because p would otherwise reach end and the loop would accept the text.
        if (ec != std::errc() || (next != end && *next != '.') ||
            (next != end && next + 1 == end)) {
            throw InvalidArgumentFailure("Not an object identifier: " + std::string(dotted));
        }
        arcs.push_back(arc);
        p = next == end ? end : next + 1;
    }
    // Under the first arcs 0 and 1 the second may be at most 39, so that the merged number can be
    // split again. The last test keeps arcs[0] * 40 + arcs[1] from overflowing, as the first term
    // is at most 80.
    if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] > 39) ||
        arcs[1] > UINT64_MAX - 80) {
        throw InvalidArgumentFailure("Not an object identifier: " + std::string(dotted));
    }
    std::vector<std::uint8_t> content;
    // The first two arcs share one number: 1.2 gives 42 (2A) and 2.16 gives 96 (60).
    appendBase128(content, arcs[0] * 40 + arcs[1]);
    for (std::size_t i = 2; i < arcs.size(); ++i) {
        appendBase128(content, arcs[i]);
    }
    return content;
}

DerWriter& DerWriter::raw(std::span<const std::uint8_t> encoding) {
    bytes_.insert(bytes_.end(), encoding.begin(), encoding.end());
    return *this;
}

DerWriter& DerWriter::primitive(std::uint8_t identifier, std::span<const std::uint8_t> content) {
    bytes_.push_back(identifier);
    length(content.size());
    return raw(content);
}

DerWriter& DerWriter::objectIdentifier(std::string_view dotted) {
    return primitive(asn1::kObjectIdentifier, encodeObjectIdentifier(dotted));
}

DerWriter& DerWriter::null() {
    return primitive(asn1::kNull, {});
}

DerWriter& DerWriter::integer(std::uint64_t value) {
    std::vector<std::uint8_t> content;
    int shift = 56;
    // Skips leading zero octets but stops at the last one, so 0 is written as a single 00. 128
    // becomes 00 80 through the sign octet below.
    while (shift > 0 && ((value >> shift) & 0xFF) == 0) {
        shift -= 8;
    }
    if (((value >> shift) & 0x80) != 0) {
        content.push_back(0x00);  // keeps the number positive
    }
    for (; shift >= 0; shift -= 8) {
        content.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    return primitive(asn1::kInteger, content);
}

DerWriter& DerWriter::octetString(std::span<const std::uint8_t> content) {
    return primitive(asn1::kOctetString, content);
}

DerWriter& DerWriter::setOf(std::uint8_t identifier,
                            std::vector<std::vector<std::uint8_t>> elements) {
    // Duplicates are kept; their order does not show, as equal encodings of complete elements have
    // the same bytes.
    std::stable_sort(elements.begin(), elements.end(), derSetOrder);
    return definite(identifier, [&](DerWriter& set) {
        for (const auto& element : elements) {
            set.raw(element);
        }
    });
}

// Below 128 the length is one octet. Above that, a count with the top bit set comes first and then
// the octets, highest first: 200 gives 81 C8 and 266 gives 82 01 0A.
void DerWriter::length(std::size_t length) {
    if (length < 0x80) {
        bytes_.push_back(static_cast<std::uint8_t>(length));
        return;
    }
    std::uint8_t octets[sizeof(std::size_t)];
    int count = 0;
    for (; length != 0; length >>= 8) {
        octets[count++] = static_cast<std::uint8_t>(length);
    }
    bytes_.push_back(static_cast<std::uint8_t>(0x80 | count));
    while (count > 0) {
        bytes_.push_back(octets[--count]);
    }
}

}  // namespace orv
