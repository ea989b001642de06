#include "crypto/Certificate.hpp"

#include "crypto/DerReader.hpp"
#include "crypto/DerWriter.hpp"
#include "helpers/CaseName.hpp"
#include "helpers/TestCertificates.hpp"
#include "support/Failure.hpp"

#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <functional>

namespace orv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A real certificate taken apart and put together again with another version field and other
// elements after its public key; the signature no longer matches, which reading does not check.
Bytes rebuilt(const Bytes& version, const Bytes& tail) {
    const auto key = test::makeRsaKey();
    const auto original =
        test::derOf(*test::makeCertificate({test::utf8Name({{"CN", "Jane Roe"}})}, *key, *key));
    DerReader outer(original);
    DerReader certificate(outer.next(asn1::kSequence).content);
    DerReader tbs(certificate.next(asn1::kSequence).content);
    const auto algorithm = certificate.next();
    const auto signature = certificate.next();
    tbs.next(asn1::contextConstructed(0));
    DerWriter fields;
    fields.raw(version);
    for (int field = 0; field < 6; ++field) {  // serial, signature, issuer, validity, subject, key
        fields.raw(tbs.next().encoding);
    }
    fields.raw(tail);
    DerWriter result;
    result.definite(asn1::kSequence, [&](DerWriter& cert) {
        cert.primitive(asn1::kSequence, fields.bytes())
            .raw(algorithm.encoding)
            .raw(signature.encoding);
    });
    return std::move(result).bytes();
}

Bytes extensions(const std::function<void(DerWriter&)>& extension) {
    DerWriter out;
    out.definite(asn1::contextConstructed(3), [&](DerWriter& wrapper) {
        wrapper.definite(asn1::kSequence,
                         [&](DerWriter& list) { list.definite(asn1::kSequence, extension); });
    });
    return std::move(out).bytes();
}

const Bytes kVersion3{0xA0, 0x03, 0x02, 0x01, 0x02};
const Bytes kBasicConstraints{0x06, 0x03, 0x55, 0x1D, 0x13};
const Bytes kCritical{0x01, 0x01, 0xFF};
const Bytes kEmptySequenceValue{0x04, 0x02, 0x30, 0x00};

bool opensslReads(const Bytes& der) {
    const unsigned char* cursor = der.data();
    const X509Ptr x509(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    return x509 != nullptr && cursor == der.data() + der.size();
}

TEST(Certificate, AWellFormedCertificateWithExtensionsIsRead) {
    const auto der = rebuilt(kVersion3, extensions([](DerWriter& e) {
                                 e.raw(kBasicConstraints).raw(kCritical).raw(kEmptySequenceValue);
                             }));
    ASSERT_TRUE(opensslReads(der));
    EXPECT_EQ(Certificate::fromDer(der).subject(), "CN=Jane Roe");
}

// Each of these goes into a signature unchanged if it is read, and no verifier can read such a
// signature: OpenSSL's own decoder refuses every one of them as well.
struct Malformed {
    const char* name;
    Bytes version;
    Bytes tail;
};

void PrintTo(const Malformed& shape, std::ostream* out) {
    *out << shape.name;
}

class MalformedCertificate : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedCertificate, IsRefused) {
    const auto der = rebuilt(GetParam().version, GetParam().tail);
    ASSERT_FALSE(opensslReads(der));
    EXPECT_THROW(Certificate::fromDer(der), IoFailure);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, MalformedCertificate,
    testing::Values(
        Malformed{"anExtensionValueLongerThanItsExtension", kVersion3, extensions([](DerWriter& e) {
                      e.raw(kBasicConstraints).raw(Bytes{0x04, 0x05, 0x30, 0x00});
                  })},
        Malformed{"anExtensionWithoutItsValue", kVersion3,
                  extensions([](DerWriter& e) { e.raw(kBasicConstraints); })},
        Malformed{"aCriticalFlagOfTwoOctets", kVersion3, extensions([](DerWriter& e) {
                      e.raw(kBasicConstraints)
                          .raw(Bytes{0x01, 0x02, 0xFF, 0xFF})
                          .raw(kEmptySequenceValue);
                  })},
        Malformed{"aVersionThatIsNoInteger", Bytes{0xA0, 0x03, 0x04, 0x01, 0x02}, {}},
        Malformed{"aVersionLongerThanItsField", Bytes{0xA0, 0x03, 0x02, 0x05, 0x02}, {}},
        Malformed{"anElementAfterTheExtensions", kVersion3,
                  [] {
                      auto tail = extensions(
                          [](DerWriter& e) { e.raw(kBasicConstraints).raw(kEmptySequenceValue); });
                      tail.insert(tail.end(), {0x05, 0x00});
                      return tail;
                  }()}),
    test::CaseName());

}  // namespace
}  // namespace orv
