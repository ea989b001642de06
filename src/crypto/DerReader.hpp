#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orv {

// One element of a DER (or BER) encoding.
struct DerElement {
    std::uint8_t identifier;
    std::span<const std::uint8_t> content;   // without the end-of-contents octets
    std::span<const std::uint8_t> encoding;  // identifier, length, content (and end-of-contents)

    bool isConstructed() const { return (identifier & 0x20) != 0; }
};

// Walks the elements of an encoding one after the other: single-octet identifiers, definite
// lengths and, as BER allows in stores made elsewhere, indefinite ones. Malformed input throws
// orv::Failure.
class DerReader {
  public:
    explicit DerReader(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

    bool atEnd() const { return rest_.empty(); }
    // The identifier of the next element, which must exist.
    std::uint8_t peek() const;
    DerElement next();
    // The next element, which must have this identifier.
    DerElement next(std::uint8_t identifier);

  private:
    DerElement nextAt(int depth);

    std::span<const std::uint8_t> rest_;
};

// Throws unless the bytes are exactly one element in which every constructed part is a whole run
// of elements and every universal primitive has the shape its type requires (a BOOLEAN of one
// octet, a non-empty INTEGER, a complete OBJECT IDENTIFIER, a BIT STRING with its unused-bits
// octet, an empty NULL): what any reader of the structure must be able to take apart.
void checkWellFormed(std::span<const std::uint8_t> bytes);

// The octets of a string element: its content, or for a constructed (BER) string the contents
// of its pieces joined.
std::vector<std::uint8_t> stringOctets(const DerElement& element);

}  // namespace orv
