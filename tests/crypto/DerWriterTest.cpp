/*
 * Pins the exact octets that DerWriter and encodeObjectIdentifier give, against encodings worked
 * out by hand, and checks that DerReader refuses broken headers. The length test also reads each
 * element back through DerReader, so writer and reader must agree with each other as well as with
 * the table.
 */
#include "crypto/DerWriter.hpp"

#include "crypto/DerReader.hpp"
#include "support/Failure.hpp"

#include <gtest/gtest.h>

namespace orv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes int so the tables can list plain hex literals without a cast each. A value above 255 would
// lose its high bits in the cast.
Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (const int v : values) {
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

TEST(DerWriter, EncodesObjectIdentifiers) {
    // The expected octets are the content alone, without tag and length. The first two arcs share
    // one number, 40 * first + second: 1.2 gives 42 = 0x2A, and 2.999 gives 1079 = 8 * 128 + 55,
    // written in base 128 as 0x88 0x37.
    const struct {
        std::string_view dotted;
        Bytes content;
    } cases[] = {
        {"1.2.840.113549.1.7.2", bytes({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02})},
        {"2.16.840.1.101.3.4.2.1", bytes({0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01})},
        {"1.2.840.113549.1.9.52", bytes({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x34})},
        {"2.999.3", bytes({0x88, 0x37, 0x03})},
        {"0.0", bytes({0x00})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeObjectIdentifier(c.dotted), c.content) << c.dotted;
    }
    // A second arc under 0 or 1 stops at 39: 1.40 would give 80, which already means 2.0.
    for (const std::string_view bad : {"", "1", "1.", "1..2", "3.1", "1.40", "1.2.x", ".1.2"}) {
        EXPECT_THROW(encodeObjectIdentifier(bad), InvalidArgumentFailure) << bad;
    }
}

TEST(DerWriter, WritesShortestDefiniteLengthsAndMinimalIntegers) {
    // Up to 127 the length is one octet; from 128 on, 0x80 plus the count of length octets comes
    // first. 70000 is 0x011170, hence 0x83 and three octets.
    const struct {
        std::size_t contentLength;
        Bytes header;
    } lengths[] = {{0, bytes({0x04, 0x00})},
                   {127, bytes({0x04, 0x7F})},
                   {128, bytes({0x04, 0x81, 0x80})},
                   {255, bytes({0x04, 0x81, 0xFF})},
                   {256, bytes({0x04, 0x82, 0x01, 0x00})},
                   {70000, bytes({0x04, 0x83, 0x01, 0x11, 0x70})}};
    for (const auto& l : lengths) {
        DerWriter out;
        out.octetString(Bytes(l.contentLength, 0xAB));
        const Bytes& written = out.bytes();
        // Stops the test here on a wrong size, since the iterators below would run past the end of
        // a shorter result.
        ASSERT_EQ(written.size(), l.header.size() + l.contentLength);
        EXPECT_EQ(
            Bytes(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(l.header.size())),
            l.header)
            << l.contentLength;
        const auto element = DerReader(written).next(asn1::kOctetString);
        EXPECT_EQ(element.content.size(), l.contentLength);
    }

    // INTEGER is signed, so a value with its top bit set needs a zero octet in front: 128 becomes
    // 00 80, and UINT64_MAX takes nine octets.
    const struct {
        std::uint64_t value;
        Bytes encoding;
    } integers[] = {{0, bytes({2, 1, 0x00})},
                    {1, bytes({2, 1, 0x01})},
                    {127, bytes({2, 1, 0x7F})},
                    {128, bytes({2, 2, 0x00, 0x80})},
                    {256, bytes({2, 2, 0x01, 0x00})},
                    {UINT64_MAX, bytes({2, 9, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}};
    for (const auto& i : integers) {
        DerWriter out;
        out.integer(i.value);
        EXPECT_EQ(out.bytes(), i.encoding) << i.value;
    }
}

TEST(DerWriter, NestsDefiniteAndIndefiniteElements) {
    DerWriter out;
    out.indefinite(asn1::kSequence, [](DerWriter& outer) {
        outer.definite(asn1::kSequence, [](DerWriter& inner) { inner.null().integer(1); });
        outer.indefinite(asn1::contextConstructed(0), [](DerWriter&) {});
    });
    // The inner sequence holds five octets, hence 30 05. The four zeros at the end are two end
    // markers, first for the empty context element, then for the outer sequence.
    EXPECT_EQ(out.bytes(), bytes({0x30, 0x80, 0x30, 0x05, 0x05, 0x00, 0x02, 0x01, 0x01, 0xA0, 0x80,
                                  0x00, 0x00, 0x00, 0x00}));
}

TEST(DerWriter, OrdersSetOfElementsByTheirEncodings) {
    DerWriter out;
    // Octet by octet, not by length first and not in the order given.
    out.setOf(asn1::kSet, {bytes({0x05, 0x00}), bytes({0x04, 0x02, 0x01, 0x00}),
                           bytes({0x04, 0x01, 0x07}), bytes({0x04, 0x01, 0x01})});
    EXPECT_EQ(out.bytes(), bytes({0x31, 0x0C, 0x04, 0x01, 0x01, 0x04, 0x01, 0x07, 0x04, 0x02, 0x01,
                                  0x00, 0x05, 0x00}));
}

TEST(DerReader, RejectsMalformedInput) {
    // In turn: a tag without a length, a length of 5 with one octet behind it, an indefinite
    // length with nothing after it, a tag number in the multi-octet form, and a length that
    // announces two octets but has one.
    for (const Bytes& bad : {bytes({0x30}), bytes({0x30, 0x05, 0x00}), bytes({0x30, 0x80}),
                             bytes({0x1F, 0x01, 0x00}), bytes({0x04, 0x82, 0x01})}) {
        DerReader reader(bad);
        EXPECT_THROW(reader.next(), Failure);
    }
    // A well-formed element this time, refused only because its tag is not the one asked for.
    const Bytes nullElement = bytes({0x05, 0x00});
    DerReader reader(nullElement);
    EXPECT_THROW(reader.next(asn1::kSequence), Failure);
}

}  // namespace
}  // namespace orv
