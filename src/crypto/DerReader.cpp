/*
 * Splits DER into elements without copying: next() checks a header, returns views into the
 * caller's bytes and moves past the element. Those bytes must outlive the reader and its elements.
 */
#include "crypto/DerReader.hpp"

#include "support/Failure.hpp"

#include <fmt/format.h>

namespace orv {

DerElement DerReader::next() {
    if (rest_.size() < 2 || (rest_[0] & 0x1F) == 0x1F) {
        throw Failure("Malformed DER: truncated element or multi-octet identifier");
    }
    std::size_t headerSize = 2;
    std::size_t length = rest_[1];
    if (length >= 0x80) {
        const std::size_t octets = length & 0x7F;
        // Zero octets would mean the indefinite form. For 30 82 01 0A, octets is 2, length becomes
        // 266 and headerSize 4.
        if (octets == 0 || octets > sizeof(std::size_t) || rest_.size() < 2 + octets) {
            throw Failure("Malformed DER: unsupported length");
        }
        length = 0;
        for (std::size_t i = 0; i < octets; ++i) {
            length = length << 8 | rest_[2 + i];
        }
        headerSize += octets;
    }
    // Subtracting on this side avoids the overflow that headerSize + length could have.
    if (length > rest_.size() - headerSize) {
        throw Failure("Malformed DER: element longer than its input");
    }
    const DerElement element{rest_[0], rest_.subspan(headerSize, length),
                             rest_.first(headerSize + length)};
    rest_ = rest_.subspan(headerSize + length);
    return element;
}

DerElement DerReader::next(std::uint8_t identifier) {
    const DerElement element = next();
    if (element.identifier != identifier) {
        throw Failure(fmt::format("Malformed DER: identifier {:02X} where {:02X} belongs",
                                  element.identifier, identifier));
    }
    return element;
}

}  // namespace orv
