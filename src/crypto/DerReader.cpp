#include "crypto/DerReader.hpp"

#include "support/Failure.hpp"

#include <fmt/format.h>

namespace orv {
namespace {

// Indefinite lengths nest; a hostile encoding must not nest deeper than the stack allows.
constexpr int kMaxDepth = 64;

void appendOctets(const DerElement& element, std::vector<std::uint8_t>& out, int depth) {
    if (!element.isConstructed()) {
        out.insert(out.end(), element.content.begin(), element.content.end());
        return;
    }
    if (depth > kMaxDepth) {
        throw Failure("Malformed DER: strings nested too deeply");
    }
    DerReader pieces(element.content);
    while (!pieces.atEnd()) {
        appendOctets(pieces.next(), out, depth + 1);
    }
}

void checkPrimitive(const DerElement& element) {
    const auto& content = element.content;
    const bool wellShaped = [&] {
        switch (element.identifier) {
            case 0x00:  // an end-of-contents marker, which only ends an indefinite length
                return false;
            case 0x01:  // BOOLEAN
                return content.size() == 1;
            case 0x02:  // INTEGER
            case 0x0A:  // ENUMERATED
                return !content.empty();
            case 0x03:  // BIT STRING
                return !content.empty() && content[0] <= 7 &&
                       (content.size() > 1 || content[0] == 0);
            case 0x05:  // NULL
                return content.empty();
            case 0x06:  // OBJECT IDENTIFIER
                return !content.empty() && (content.back() & 0x80) == 0;
            default:
                return true;
        }
    }();
    if (!wellShaped) {
        throw Failure(fmt::format("Malformed DER: an element of type {:02X} with a malformed value",
                                  element.identifier));
    }
}

// Universal types that BER never encodes constructed, and the two it never encodes primitive.
bool hasItsForm(const DerElement& element) {
    if ((element.identifier & 0xC0) != 0) {
        return true;
    }
    switch (element.identifier & 0x1F) {
        case 0x01:  // BOOLEAN
        case 0x02:  // INTEGER
        case 0x05:  // NULL
        case 0x06:  // OBJECT IDENTIFIER
        case 0x09:  // REAL
        case 0x0A:  // ENUMERATED
        case 0x0D:  // RELATIVE-OID
            return !element.isConstructed();
        case 0x10:  // SEQUENCE
        case 0x11:  // SET
            return element.isConstructed();
        default:
            return true;
    }
}

void checkElement(const DerElement& element, int depth) {
    if (!hasItsForm(element)) {
        throw Failure(fmt::format("Malformed DER: an element of type {:02X} in the wrong form",
                                  element.identifier));
    }
    if (!element.isConstructed()) {
        checkPrimitive(element);
        return;
    }
    if (depth > kMaxDepth) {
        throw Failure("Malformed DER: elements nested too deeply");
    }
    DerReader parts(element.content);
    while (!parts.atEnd()) {
        checkElement(parts.next(), depth + 1);
    }
}

}  // namespace

void checkWellFormed(std::span<const std::uint8_t> bytes) {
    DerReader reader(bytes);
    checkElement(reader.next(), 0);
    if (!reader.atEnd()) {
        throw Failure("Malformed DER: bytes after the element");
    }
}

std::uint8_t DerReader::peek() const {
    if (rest_.empty()) {
        throw Failure("Malformed DER: an element is missing");
    }
    return rest_[0];
}

DerElement DerReader::next() {
    return nextAt(0);
}

DerElement DerReader::nextAt(int depth) {
    if (rest_.size() < 2 || (rest_[0] & 0x1F) == 0x1F) {
        throw Failure("Malformed DER: truncated element or multi-octet identifier");
    }
    std::size_t headerSize = 2;
    std::size_t length = rest_[1];
    if (length == 0x80) {
        if ((rest_[0] & 0x20) == 0 || depth > kMaxDepth) {
            throw Failure("Malformed DER: unsupported indefinite length");
        }
        DerReader inner(rest_.subspan(2));
        while (inner.rest_.size() < 2 || inner.rest_[0] != 0 || inner.rest_[1] != 0) {
            inner.nextAt(depth + 1);
        }
        const std::size_t contentSize = rest_.size() - 2 - inner.rest_.size();
        const DerElement element{rest_[0], rest_.subspan(2, contentSize),
                                 rest_.first(contentSize + 4)};
        rest_ = rest_.subspan(contentSize + 4);
        return element;
    }
    if (length > 0x80) {
        const std::size_t octets = length & 0x7F;
        if (octets > sizeof(std::size_t) || rest_.size() < 2 + octets) {
            throw Failure("Malformed DER: unsupported length");
        }
        length = 0;
        for (std::size_t i = 0; i < octets; ++i) {
            length = length << 8 | rest_[2 + i];
        }
        headerSize += octets;
    }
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

std::vector<std::uint8_t> stringOctets(const DerElement& element) {
    std::vector<std::uint8_t> out;
    appendOctets(element, out, 0);
    return out;
}

}  // namespace orv
