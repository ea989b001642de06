/*
 * Parses an X.509 certificate from DER, checks its structure and answers questions about its
 * names, serial number and expiry. The constructor does all the checking in one pass, in the order
 * in which the fields are encoded, and records the parts as offsets into its own copy of the
 * encoding. The accessors decode those parts again on each call and rely on the constructor having
 * refused what they could not read. Through fromDer, a malformed certificate surfaces as an
 * IoFailure.
 */
#include "crypto/Certificate.hpp"

#include "crypto/DerReader.hpp"
#include "crypto/DerWriter.hpp"
#include "crypto/DistinguishedName.hpp"
#include "support/Failure.hpp"
#include "support/Text.hpp"

#include <algorithm>

namespace orv {
namespace {

// A UTCTime (YYMMDDHHMM[SS], years 1950 to 2049) or GeneralizedTime (YYYYMMDDHHMM[SS][.f]),
// either ending in Z or an offset +hhmm / -hhmm.
std::chrono::sys_seconds readTime(const DerElement& element) {
    using namespace std::chrono;
    const std::string text(element.content.begin(), element.content.end());
    const bool generalized = element.identifier == asn1::kGeneralizedTime;
    if (!generalized && element.identifier != asn1::kUtcTime) {
        throw Failure("Malformed certificate: a validity time that is no time");
    }
    // The position is shared by the lambda and the code below; it never passes the end of the
    // text, so the subtraction in the length check cannot wrap.
    std::size_t at = 0;
    const auto number = [&](std::size_t digits) {
        if (text.size() - at < digits) {
            throw Failure("Malformed certificate: a truncated validity time");
        }
        int value = 0;
        for (std::size_t i = 0; i < digits; ++i, ++at) {
            if (text[at] < '0' || text[at] > '9') {
                throw Failure("Malformed certificate: a validity time with a non-digit");
            }
            value = value * 10 + (text[at] - '0');
        }
        return value;
    };
    int y = number(generalized ? 4 : 2);
    if (!generalized) {
        // Two-digit years pivot at 50: 49 means 2049 and 50 means 1950.
        y += y < 50 ? 2000 : 1900;
    }
    const int mo = number(2);
    const int d = number(2);
    const int h = number(2);
    const int mi = number(2);
    int s = 0;
    // Seconds are optional. A digit at this point can only begin them, since a fraction or a zone
    // starts with another character.
    if (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        s = number(2);
    }
    // A fraction of a second is read past and dropped, as the result counts whole seconds.
    if (generalized && at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
    }
    int offsetMinutes = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int sign = text[at] == '+' ? 1 : -1;
        ++at;
        const int oh = number(2);
        const int om = number(2);
        if (oh > 23 || om > 59) {
            throw Failure("Malformed certificate: a validity time with a bad offset");
        }
        // The offset is how far local time runs ahead of UTC, so it is subtracted at the end:
        // 1200+0530 gives 330 minutes and thus 06:30 UTC.
        offsetMinutes = sign * (oh * 60 + om);
    } else if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else {
        throw Failure("Malformed certificate: a validity time without its zone");
    }
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)},
                              day{static_cast<unsigned>(d)}};
    // Refuses text left over after the zone, dates missing from the calendar such as 30 February,
    // and times out of range. A leap second written as 60 is refused as well.
    if (at != text.size() || !date.ok() || h > 23 || mi > 59 || s > 59) {
        throw Failure("Malformed certificate: an invalid validity time");
    }
    return sys_days{date} + hours{h} + minutes{mi} + seconds{s} - minutes{offsetMinutes};
}

constexpr std::uint8_t kBoolean = 0x01;
constexpr std::uint8_t kBitString = 0x03;

// Called after the last element a structure may have, so that extra content is an error rather
// than silently skipped.
void requireEnd(const DerReader& reader) {
    if (!reader.atEnd()) {
        throw Failure("Malformed certificate: an element where none belongs");
    }
}

// An OBJECT IDENTIFIER and, optionally, one parameters element.
void checkAlgorithmIdentifier(const DerElement& algorithm) {
    DerReader parts(algorithm.content);
    parts.next(asn1::kObjectIdentifier);
    if (!parts.atEnd()) {
        parts.next();
    }
    requireEnd(parts);
}

// What may follow the public key: the two unique identifiers, then the extensions, each an
// OBJECT IDENTIFIER, an optional critical flag and an OCTET STRING.
void checkTbsTail(DerReader& tbs) {
    // Each identifier may be absent, but their order is fixed: a 0x81 that follows 0x82 is left
    // unread here and then fails as the extensions wrapper expected below.
    for (const std::uint8_t uniqueId : {std::uint8_t{0x81}, std::uint8_t{0x82}}) {
        if (!tbs.atEnd() && tbs.peek() == uniqueId) {
            const auto bits = tbs.next().content;
            // The first octet of a BIT STRING counts the unused bits of its last octet, so it must
            // be present and at most 7.
            if (bits.empty() || bits[0] > 7) {
                throw Failure("Malformed certificate: a malformed unique identifier");
            }
        }
    }
    if (tbs.atEnd()) {
        return;
    }
    // Anything still left has to be the [3] wrapper, holding exactly one SEQUENCE of extensions.
    DerReader wrapper(tbs.next(asn1::contextConstructed(3)).content);
    DerReader extensions(wrapper.next(asn1::kSequence).content);
    requireEnd(wrapper);
    while (!extensions.atEnd()) {
        DerReader extension(extensions.next(asn1::kSequence).content);
        extension.next(asn1::kObjectIdentifier);
        if (extension.peek() == kBoolean) {
            extension.next();
        }
        extension.next(asn1::kOctetString);
        requireEnd(extension);
    }
    requireEnd(tbs);
}

}  // namespace

Certificate Certificate::fromDer(std::span<const std::uint8_t> der) {
    try {
        const DerElement element = DerReader(der).next(asn1::kSequence);
        // Copies just the first element, so octets that follow the certificate in `der` are not
        // kept and the result does not depend on the caller's buffer.
        return Certificate({element.encoding.begin(), element.encoding.end()});
    } catch (const IoFailure&) {
        // An IoFailure keeps its own message; other failures get the prefix below and become an
        // IoFailure.
        throw;
    } catch (const Failure& e) {
        throw IoFailure(std::string("Cannot read certificate: ") + e.what());
    }
}

Certificate::Certificate(std::vector<std::uint8_t> encoding) : encoding_(std::move(encoding)) {
    // Reads from the member, not from the moved-from parameter, because sliceOf measures its
    // offsets from the start of encoding_.
    DerReader outer(encoding_);
    DerReader certificate(outer.next(asn1::kSequence).content);
    DerReader tbs(certificate.next(asn1::kSequence).content);
    checkAlgorithmIdentifier(certificate.next(asn1::kSequence));  // signatureAlgorithm
    certificate.next(kBitString);                                 // signatureValue
    requireEnd(certificate);
    // The version is optional in the encoding and is left out for version 1; its value is checked
    // for form only.
    if (tbs.peek() == asn1::contextConstructed(0)) {
        DerReader version(tbs.next().content);
        version.next(asn1::kInteger);
        requireEnd(version);
    }
    serial_ = sliceOf(tbs.next(asn1::kInteger).encoding);
    // serialHex looks at the first content octet, so an empty INTEGER must be refused here.
    if (DerReader(serialNumberDer()).next().content.empty()) {
        throw Failure("Malformed certificate: an empty serial number");
    }
    checkAlgorithmIdentifier(tbs.next(asn1::kSequence));  // signature
    issuer_ = sliceOf(tbs.next(asn1::kSequence).encoding);
    DerReader validity(tbs.next(asn1::kSequence).content);
    // The start of validity is parsed only to check it and to move on to the expiry; its value is
    // not kept.
    readTime(validity.next());  // notBefore
    notAfter_ = readTime(validity.next());
    requireEnd(validity);
    subject_ = sliceOf(tbs.next(asn1::kSequence).encoding);
    const auto publicKeyInfo = tbs.next(asn1::kSequence);
    publicKeyInfo_ = sliceOf(publicKeyInfo.encoding);
    DerReader key(publicKeyInfo.content);
    checkAlgorithmIdentifier(key.next(asn1::kSequence));
    key.next(kBitString);
    requireEnd(key);
    checkTbsTail(tbs);
    // The certificate goes into signatures as it stands, so every verifier must be able to read
    // all of it, the parts this system never looks at included.
    checkWellFormed(encoding_);
    // The names must be readable, so that every later use of them succeeds.
    formatRfc2253(issuerDer());
    formatRfc2253(subjectDer());
}

// `part` must be a view into encoding_, or the pointer difference means nothing. Offsets, unlike
// spans, still hold after the certificate is copied or moved: a part of 20 octets beginning 4
// octets in is stored as {4, 20}.
Certificate::Slice Certificate::sliceOf(std::span<const std::uint8_t> part) const {
    return {static_cast<std::size_t>(part.data() - encoding_.data()), part.size()};
}

std::string Certificate::subject() const {
    return formatRfc2253(subjectDer());
}

std::string Certificate::issuer() const {
    return formatRfc2253(issuerDer());
}

std::string Certificate::serialHex() const {
    const auto content = DerReader(serialNumberDer()).next().content;
    std::vector<std::uint8_t> magnitude(content.begin(), content.end());  // two's complement
    const bool negative = (magnitude.front() & 0x80) != 0;
    if (negative) {
        // Negates the two's complement value by inverting the octets and adding one from the last
        // octet upwards. FF 00, which is -256, becomes 01 00 with the carry passing into the first
        // octet, and is printed as -100.
        unsigned carry = 1;
        for (auto octet = magnitude.rbegin(); octet != magnitude.rend(); ++octet) {
            carry += static_cast<std::uint8_t>(~*octet);
            *octet = static_cast<std::uint8_t>(carry);
            carry >>= 8;
        }
    }
    std::string digits;
    for (const std::uint8_t octet : magnitude) {
        for (const unsigned nibble : {unsigned{octet} >> 4, unsigned{octet} & 15u}) {
            // Leading zero digits are dropped, including those of the sign octet that DER puts
            // before a high bit: 00 90 01 gives 9001.
            if (!digits.empty() || nibble != 0) {
                digits += hexDigit(nibble);
            }
        }
    }
    // A serial number of zero has had all its digits dropped by now.
    if (digits.empty()) {
        return "0";
    }
    return negative ? "-" + digits : digits;
}

// Compares the encoded names octet by octet, so equal names encoded with different string types
// count as different. No signature is checked.
bool Certificate::isSelfIssued() const {
    return std::ranges::equal(subjectDer(), issuerDer());
}

}  // namespace orv
