#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orv {

// Identifier octets used by the encoders of this layer.
namespace asn1 {
inline constexpr std::uint8_t kInteger = 0x02;
inline constexpr std::uint8_t kOctetString = 0x04;
inline constexpr std::uint8_t kNull = 0x05;
inline constexpr std::uint8_t kObjectIdentifier = 0x06;
inline constexpr std::uint8_t kUtcTime = 0x17;
inline constexpr std::uint8_t kGeneralizedTime = 0x18;
inline constexpr std::uint8_t kSequence = 0x30;
inline constexpr std::uint8_t kSet = 0x31;
// Context-specific constructed [n].
constexpr std::uint8_t contextConstructed(unsigned n) {
    return static_cast<std::uint8_t>(0xA0 | n);
}
}  // namespace asn1

// Appends ASN.1 encodings: DER (definite lengths in their shortest form) and, where asked, BER
// constructed encodings of indefinite length. Single-octet identifiers only.
class DerWriter {
  public:
    // Bytes that are already an encoding, copied unchanged.
    DerWriter& raw(std::span<const std::uint8_t> encoding);
    DerWriter& primitive(std::uint8_t identifier, std::span<const std::uint8_t> content);
    DerWriter& objectIdentifier(std::string_view dotted);
    DerWriter& null();
    DerWriter& integer(std::uint64_t value);
    DerWriter& octetString(std::span<const std::uint8_t> content);

    // A constructed element of definite length whose content `body` writes.
    template <class Body>
    DerWriter& definite(std::uint8_t identifier, Body&& body) {
        DerWriter inner;
        body(inner);
        return primitive(identifier, inner.bytes());
    }

    // A constructed element of indefinite length: identifier, 80, content, 00 00.
    template <class Body>
    DerWriter& indefinite(std::uint8_t identifier, Body&& body) {
        bytes_.push_back(identifier);
        bytes_.push_back(0x80);
        body(*this);
        bytes_.push_back(0x00);
        bytes_.push_back(0x00);
        return *this;
    }

    // A SET OF in DER order: the element encodings ascending as octet strings, the shorter
    // padded with zero octets at its end.
    DerWriter& setOf(std::uint8_t identifier, std::vector<std::vector<std::uint8_t>> elements);

    const std::vector<std::uint8_t>& bytes() const& { return bytes_; }
    std::vector<std::uint8_t> bytes() && { return std::move(bytes_); }

  private:
    void length(std::size_t length);

    std::vector<std::uint8_t> bytes_;
};

// The content octets of an OBJECT IDENTIFIER given in dotted-decimal form; throws
// orv::InvalidArgumentFailure for text that is no object identifier.
std::vector<std::uint8_t> encodeObjectIdentifier(std::string_view dotted);

}  // namespace orv
