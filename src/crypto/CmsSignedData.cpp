/*
 * Builds a detached CMS signature in two steps, writing each piece through DerWriter.
 * encodeSignedAttributes turns a digest and a time into the bytes to be signed;
 * encodeDetachedSignedData then wraps those same bytes, the resulting signature and the
 * certificates into a ContentInfo. Nothing is kept between the two calls, and the signature is not
 * compared with the attributes, so the caller must pass the attribute bytes exactly as they were
 * signed.
 */
#include "crypto/CmsSignedData.hpp"

#include "crypto/DerWriter.hpp"
#include "support/Failure.hpp"

#include <fmt/format.h>

namespace orv {
namespace {

constexpr std::string_view kIdData = "1.2.840.113549.1.7.1";
constexpr std::string_view kIdSignedData = "1.2.840.113549.1.7.2";
constexpr std::string_view kIdSha256 = "2.16.840.1.101.3.4.2.1";
constexpr std::string_view kSha256WithRsa = "1.2.840.113549.1.1.11";
constexpr std::string_view kContentType = "1.2.840.113549.1.9.3";
constexpr std::string_view kMessageDigest = "1.2.840.113549.1.9.4";
constexpr std::string_view kSigningTime = "1.2.840.113549.1.9.5";
constexpr std::string_view kCmsAlgorithmProtection = "1.2.840.113549.1.9.52";

// SHA-256 with the parameters absent.
void sha256Algorithm(DerWriter& out) {
    out.definite(asn1::kSequence, [](DerWriter& a) { a.objectIdentifier(kIdSha256); });
}

// Returns one Attribute, a SEQUENCE of the type and a SET that holds whatever the callable `value`
// writes. It comes back as separate bytes, not appended to a shared writer, because setOf has to
// sort whole encodings.
template <class Value>
std::vector<std::uint8_t> attribute(std::string_view type, Value&& value) {
    DerWriter out;
    out.definite(asn1::kSequence, [&](DerWriter& a) {
        a.objectIdentifier(type);
        a.definite(asn1::kSet, value);
    });
    return std::move(out).bytes();
}

// Writes the time in UTC without fractions of a second: 2024-03-05 07:08:09.9 becomes UTCTime
// "240305070809Z".
void signingTime(DerWriter& out, std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    // Rounds towards the past even before 1970, where a plain duration_cast would round up. The
    // time of day below therefore stays between 0 and 86399 seconds.
    const auto second = floor<seconds>(moment);
    const auto day = floor<days>(second);
    const year_month_day date{day};
    const hh_mm_ss time{second - day};
    const int y = static_cast<int>(date.year());
    const auto rest = fmt::format("{:02}{:02}{:02}{:02}{:02}Z", static_cast<unsigned>(date.month()),
                                  static_cast<unsigned>(date.day()), time.hours().count(),
                                  time.minutes().count(), time.seconds().count());
    // UTCTime has two year digits, read as 19xx from 50 and as 20xx below it, so 1950 gives "50"
    // and 2049 gives "49". Years outside that window need the four digits of GeneralizedTime.
    if (y >= 1950 && y <= 2049) {
        const auto text = fmt::format("{:02}{}", y % 100, rest);
        out.primitive(asn1::kUtcTime,
                      {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    } else if (y >= 0 && y <= 9999) {
        const auto text = fmt::format("{:04}{}", y, rest);
        out.primitive(asn1::kGeneralizedTime,
                      {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    } else {
        throw Failure(fmt::format("Signing time in the year {} cannot be encoded", y));
    }
}

}  // namespace

// The object identifier and NULL written here also stand under [1] in the CMSAlgorithmProtection
// attribute. Change both together, since a verifier compares that attribute with the algorithm in
// the SignerInfo.
std::vector<std::uint8_t> sha256WithRsaAlgorithm() {
    DerWriter out;
    out.definite(asn1::kSequence, [](DerWriter& a) { a.objectIdentifier(kSha256WithRsa).null(); });
    return std::move(out).bytes();
}

std::vector<std::uint8_t> encodeSignedAttributes(
    std::span<const std::uint8_t> digest, std::chrono::system_clock::time_point signingTimeValue) {
    // The order of insertion does not decide the output, because setOf sorts the encodings. With a
    // 32-octet digest and a UTCTime the attributes begin 30 18, 30 1C, 30 2B and 30 2F, so the
    // length octet settles their order. The digest length is not checked.
    std::vector<std::vector<std::uint8_t>> attributes;
    attributes.push_back(
        attribute(kContentType, [](DerWriter& v) { v.objectIdentifier(kIdData); }));
    attributes.push_back(
        attribute(kSigningTime, [&](DerWriter& v) { signingTime(v, signingTimeValue); }));
    attributes.push_back(attribute(kCmsAlgorithmProtection, [](DerWriter& v) {
        v.definite(asn1::kSequence, [](DerWriter& p) {
            sha256Algorithm(p);
            // signatureAlgorithm [1] IMPLICIT AlgorithmIdentifier
            p.definite(asn1::contextConstructed(1),
                       [](DerWriter& a) { a.objectIdentifier(kSha256WithRsa).null(); });
        });
    }));
    attributes.push_back(attribute(kMessageDigest, [&](DerWriter& v) { v.octetString(digest); }));
    DerWriter out;
    out.setOf(asn1::kSet, std::move(attributes));
    return std::move(out).bytes();
}

std::vector<std::uint8_t> encodeDetachedSignedData(std::span<const std::uint8_t> signedAttributes,
                                                   std::span<const std::uint8_t> signatureAlgorithm,
                                                   std::span<const std::uint8_t> signature,
                                                   const Certificate& signer,
                                                   std::span<const Certificate> certificates) {
    // The first octet is dropped further down and replaced by A0, so it has to be the SET
    // identifier. Length and content stay as signed: a set starting 31 81 96 is embedded as A0 81
    // 96, while the signature covers the form with 31.
    if (signedAttributes.empty() || signedAttributes[0] != asn1::kSet) {
        throw Failure("Signed attributes must be a DER SET");
    }
    DerWriter out;
    out.indefinite(asn1::kSequence, [&](DerWriter& contentInfo) {
        contentInfo.objectIdentifier(kIdSignedData);
        contentInfo.indefinite(asn1::contextConstructed(0), [&](DerWriter& content) {
            content.indefinite(asn1::kSequence, [&](DerWriter& signedData) {
                // Version 1 goes with id-data content and a signer named by issuer and serial
                // number; other choices call for higher versions in RFC 5652.
                signedData.integer(1);
                signedData.definite(asn1::kSet, sha256Algorithm);
                // Names the content type but carries no content, which is what makes the signature
                // detached. The type must equal the value of the contentType attribute.
                signedData.definite(asn1::kSequence,
                                    [](DerWriter& e) { e.objectIdentifier(kIdData); });
                signedData.indefinite(asn1::contextConstructed(0), [&](DerWriter& certs) {
                    // The signer's certificate is not added by itself, so it appears here just
                    // when the list contains it. An empty list leaves A0 80 00 00.
                    for (const auto& certificate : certificates) {
                        certs.raw(certificate.encoding());
                    }
                });
                signedData.definite(asn1::kSet, [&](DerWriter& signerInfos) {
                    signerInfos.definite(asn1::kSequence, [&](DerWriter& signerInfo) {
                        signerInfo.integer(1);
                        signerInfo.definite(asn1::kSequence, [&](DerWriter& sid) {
                            sid.raw(signer.issuerDer()).raw(signer.serialNumberDer());
                        });
                        // Has to name the same digest as the digestAlgorithms set above and the
                        // CMSAlgorithmProtection attribute.
                        sha256Algorithm(signerInfo);
                        // [0] IMPLICIT: the signed SET OF with its identifier replaced.
                        signerInfo.raw(std::vector<std::uint8_t>{asn1::contextConstructed(0)})
                            .raw(signedAttributes.subspan(1));
                        signerInfo.raw(signatureAlgorithm);
                        signerInfo.octetString(signature);
                    });
                });
            });
        });
    });
    return std::move(out).bytes();
}

}  // namespace orv
