#pragma once

#include <cstdint>
#include <span>

namespace orv {

// One element of a DER encoding.
struct DerElement {
    std::uint8_t identifier;
    std::span<const std::uint8_t> content;
    std::span<const std::uint8_t> encoding;  // identifier, length and content
};

// Walks the elements of a DER encoding one after the other: definite lengths and
// single-octet identifiers only, as OpenSSL's encoders write them. Malformed input throws
// orv::Failure.
class DerReader {
  public:
    explicit DerReader(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

    bool atEnd() const { return rest_.empty(); }
    DerElement next();
    // The next element, which must have this identifier.
    DerElement next(std::uint8_t identifier);

  private:
    std::span<const std::uint8_t> rest_;
};

}  // namespace orv
