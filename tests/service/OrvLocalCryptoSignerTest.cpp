/*
 * Signs SHA-256 digests with keys and certificates from PKCS#12 stores built in memory and checks
 * the resulting CMS octet by octet, with openssl's command-line tool as a second judge. The
 * helpers make most certificates and stores from one RSA key that the whole suite shares, and a
 * fixed clock makes the signing time, and with it the output, predictable. The layout test walks
 * the decoded CMS by offset and by DER path; the others vary the store, the moment, the subject,
 * the digest length or the calling thread. Log lines are compared as well, so their wording
 * matters here.
 */
#include "service/OrvLocalCryptoSigner.hpp"

#include "crypto/CryptoFacility.hpp"
#include "crypto/DerReader.hpp"
#include "helpers/Command.hpp"
#include "helpers/LogCapture.hpp"
#include "helpers/TempDir.hpp"
#include "helpers/TestCertificates.hpp"
#include "support/Base64.hpp"
#include "support/Failure.hpp"

#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/sha.h>

#include <algorithm>
#include <thread>

namespace orv {
namespace {

using namespace std::chrono;
using Bytes = std::vector<std::uint8_t>;

// The octets that must open a CMS, whatever certificates follow. The first certificate starts
// directly behind them, at offset 50, which is why tests use sizeof kPrefix as the position of the
// signer's certificate.
constexpr std::uint8_t kPrefix[50] = {0x30, 0x80, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                                      0x01, 0x07, 0x02, 0xA0, 0x80, 0x30, 0x80, 0x02, 0x01, 0x01,
                                      0x31, 0x0D, 0x30, 0x0B, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                      0x65, 0x03, 0x04, 0x02, 0x01, 0x30, 0x0B, 0x06, 0x09, 0x2A,
                                      0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01, 0xA0, 0x80};

// The signed content. Its digest goes to signHash and its bytes go to openssl as the detached
// content, so both have to come from this one constant or verification fails. It need not be a
// complete PDF, because the signer receives only the hash.
const std::string kDocument = "%PDF-1.7 the signed byte ranges of a document";

Bytes sha256(std::string_view data) {
    Bytes digest(SHA256_DIGEST_LENGTH);
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
    return digest;
}

// The closure holds its own copy of the moment, so the clock outlives the argument and gives the
// same time on each call.
Clock fixedClock(system_clock::time_point moment) {
    return [moment] { return moment; };
}

// 12:30:15 UTC on 14 March 2026, despite the name. As a UTCTime this reads 260314123015Z, the
// value that the layout test expects among the signed attributes.
const system_clock::time_point kNoon = sys_days{2026y / March / 14} + 12h + 30min + 15s;

// The DER elements of `encoding` that a walk down `path` (indexes of children) reaches.
DerElement childAt(std::span<const std::uint8_t> encoding, std::initializer_list<int> path) {
    // An empty path returns this outermost element. Otherwise each step opens the content of the
    // current element, without its header, skips `index` siblings and takes the next: {1, 0} means
    // the second child, then that child's first child.
    DerElement element = DerReader(encoding).next();
    for (const int index : path) {
        DerReader reader(element.content);
        for (int i = 0; i < index; ++i) {
            reader.next();
        }
        element = reader.next();
    }
    return element;
}

// std::span has no equality operator, so the octets are copied into a vector that EXPECT_EQ can
// compare and print.
Bytes bytesOf(std::span<const std::uint8_t> span) {
    return {span.begin(), span.end()};
}

// What a test hands to the signer together with what it expects back: pfx goes in, chainDer is the
// exact certificate sequence expected in the CMS, and trustAnchor is the certificate openssl is
// told to trust. For a self-signed identity the anchor is the signer's own certificate.
struct Identity {
    test::Name subject;
    std::vector<Bytes> chainDer;  // signer first
    Bytes pfx;
    X509Ptr trustAnchor;
};

class OrvLocalCryptoSignerTest : public ::testing::Test {
  protected:
    // Runs once, before the first test. release() takes the key out of its owner, so
    // TearDownTestSuite has to free it. Sharing one key spares each test the slow generation of an
    // RSA key.
    static void SetUpTestSuite() {
        CryptoFacility::makeReady();
        rsaKey_ = test::makeRsaKey().release();
    }
    static void TearDownTestSuite() { EVP_PKEY_free(rsaKey_); }

    // A self-signed certificate in a PKCS#12 file, valid far beyond any test run.
    static Identity selfSigned(const test::Name& subject, EVP_PKEY& key,
                               std::string serial = "1001") {
        auto cert = test::makeCertificate(
            {subject, std::move(serial), "20000101000000Z", "99991231235959Z"}, key, key);
        // Braced initializers are evaluated from left to right, so cert is encoded and packed into
        // the store before the last element moves it away. If trustAnchor stood earlier in
        // Identity, derOf and get() would work on an emptied pointer.
        Identity id{subject,
                    {test::derOf(*cert)},
                    test::makePkcs12(&key, cert.get(), {}, "pw"),
                    std::move(cert)};
        return id;
    }

    static Identity chainOfThree() {
        auto root = test::makeCertificate(
            {test::utf8Name({{"CN", "Root"}}), "01", "20000101000000Z", "99991231235959Z", true},
            *rsaKey_, *rsaKey_);
        // Uses two different string types in one name, and this name is the leaf's issuer. The
        // layout test compares the issuer in the SignerInfo with the certificate octet for octet,
        // so a signer that re-encoded the name with other string types would fail there.
        auto intermediate = test::makeCertificate(
            {{{"C", "IN", V_ASN1_PRINTABLESTRING}, {"CN", "Intermediate", V_ASN1_T61STRING}},
             "02",
             "20000101000000Z",
             "99991231235959Z",
             true},
            *rsaKey_, *rsaKey_, root.get());
        const auto subject = test::utf8Name({{"O", "Acme"}, {"CN", "Leaf"}});
        // The serial is written with a minus sign, so the serial comparison also covers a negative
        // INTEGER, which has to be copied and not rebuilt as a positive number.
        auto leaf = test::makeCertificate({subject, "-5A", "20000101000000Z", "99991231235959Z"},
                                          *rsaKey_, *rsaKey_, intermediate.get());
        // The store is given the root before the intermediate, while chainDer lists leaf,
        // intermediate, root. A signer that took over the order handed to the store would fail the
        // comparison; it has to follow the chain. The move of root must stay last, as in
        // selfSigned.
        Identity id{subject,
                    {test::derOf(*leaf), test::derOf(*intermediate), test::derOf(*root)},
                    test::makePkcs12(rsaKey_, leaf.get(), {root.get(), intermediate.get()}, "pw"),
                    std::move(root)};
        return id;
    }

    // Verifies `cms` as a detached signature over kDocument with openssl's own tool.
    static void expectOpensslVerifies(const Bytes& cms, const X509& trustAnchor) {
        test::TempDir dir;
        test::writeFile(dir / "cms.der", std::string(cms.begin(), cms.end()));
        test::writeFile(dir / "content.bin", kDocument);
        test::writePem(dir / "anchor.pem", trustAnchor);
        // Only the anchor is passed as trusted, so for a longer chain openssl has to find the
        // intermediate inside the CMS itself. -binary keeps the content from being converted as
        // text, and -purpose any lifts the S/MIME purpose check that openssl cms applies by
        // default.
        const auto result = test::runCommand(
            {"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in",
             (dir / "cms.der").string(), "-content", (dir / "content.bin").string(), "-CAfile",
             (dir / "anchor.pem").string(), "-purpose", "any", "-out", "/dev/null"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find("Verification successful"), std::string::npos)
            << result.output;
    }

    static EVP_PKEY* rsaKey_;
};

EVP_PKEY* OrvLocalCryptoSignerTest::rsaKey_;

// Takes a CMS apart from front to back: prefix, certificates, SignerInfo, signed attributes. The
// openssl check comes first and does not stop the test, so a failure further down without one
// there means a valid signature in a different layout.
TEST_F(OrvLocalCryptoSignerTest, SignsADetachedCmsInTheFixedLayout) {
    struct Case {
        const char* what;
        Identity identity;
        std::string commonName;
        std::string organization;
        std::string subject;
    };
    // The expected subject strings run in the reverse of the certificate's order: O=Acme followed
    // by CN=Leaf becomes CN=Leaf,O=Acme.
    Case cases[] = {
        {"self-signed",
         selfSigned(test::utf8Name({{"C", "IN"}, {"O", "Acme"}, {"CN", "Jane Roe"}}), *rsaKey_),
         "Jane Roe", "Acme", "CN=Jane Roe,O=Acme,C=IN"},
        {"chain of three", chainOfThree(), "Leaf", "Acme", "CN=Leaf,O=Acme"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Created inside the loop, so that the exact message list at the end covers a single
        // signing.
        test::LogCapture capture;
        const auto digest = sha256(kDocument);
        const auto result =
            OrvLocalCryptoSigner(fixedClock(kNoon)).signHash(digest, c.identity.pfx, "pw");
        EXPECT_EQ(result.commonName, c.commonName);
        EXPECT_EQ(result.organization, c.organization);
        EXPECT_EQ(result.certificateSubject, c.subject);
        EXPECT_EQ(result.signatureBase64.size() % 4, 0u);
        const Bytes cms = decodeBase64(result.signatureBase64);

        expectOpensslVerifies(cms, *c.identity.trustAnchor);

        // Has to be fatal: the iterators below reach 50 octets in from the front and six from the
        // back, and would leave a shorter buffer.
        ASSERT_GT(cms.size(), sizeof kPrefix + 6);
        EXPECT_TRUE(std::equal(std::begin(kPrefix), std::end(kPrefix), cms.begin()));
        EXPECT_EQ(Bytes(cms.end() - 6, cms.end()), Bytes(6, 0));
        // The certificates, byte for byte and in chain order, closed by two zero octets, then
        // the signerInfos SET.
        std::size_t at = sizeof kPrefix;
        // The certificates lie end to end with nothing between them. `at` starts at 50 and grows
        // by each length, so behind an 800-octet certificate the next one is expected at 850.
        for (const auto& der : c.identity.chainDer) {
            ASSERT_TRUE(
                std::equal(der.begin(), der.end(), cms.begin() + static_cast<std::ptrdiff_t>(at)));
            at += der.size();
        }
        EXPECT_EQ(cms[at], 0x00);
        EXPECT_EQ(cms[at + 1], 0x00);
        EXPECT_EQ(cms[at + 2], 0x31);

        // SignerInfo: version 1, sid as in the certificate, SHA-256, the signed attributes,
        // sha256WithRSAEncryption with NULL, a 256-byte signature, nothing unsigned.
        const std::span<const std::uint8_t> signerInfos(
            cms.begin() + static_cast<std::ptrdiff_t>(at + 2), cms.end() - 6);
        // The span begins at the 0x31 octet checked above and leaves out the six closing zeros, so
        // it holds the SET alone. Its first child is the SignerInfo.
        const auto signerInfo = childAt(signerInfos, {0});
        EXPECT_EQ(bytesOf(childAt(signerInfo.encoding, {0}).encoding), Bytes({2, 1, 1}));
        const auto& signerCert = c.identity.chainDer.front();
        // The first child of an X.509 v3 certificate is its signed part, which holds version,
        // serial, algorithm and issuer in that order. So {0, 3} is the issuer and {0, 1} the
        // serial, while the SignerInfo keeps both in child 1, issuer first. Whole encodings are
        // compared, so a changed string type or length form fails too.
        EXPECT_EQ(bytesOf(childAt(signerInfo.encoding, {1, 0}).encoding),
                  bytesOf(childAt(signerCert, {0, 3}).encoding));  // issuer
        EXPECT_EQ(bytesOf(childAt(signerInfo.encoding, {1, 1}).encoding),
                  bytesOf(childAt(signerCert, {0, 1}).encoding));  // serial
        EXPECT_EQ(
            bytesOf(childAt(signerInfo.encoding, {2}).encoding),
            Bytes({0x30, 0x0B, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}));
        const auto signedAttrs = childAt(signerInfo.encoding, {3});
        // CMS stores the attributes under this tag but signs them under the SET tag 0x31, the form
        // that the log line at the end reports. Only the first octet differs, so both forms have
        // the same size.
        EXPECT_EQ(signedAttrs.identifier, 0xA0);
        // The four attributes take 26 + 30 + 45 + 49 = 150 octets. A length above 127 needs two
        // octets, so the header takes three and the total is 153.
        EXPECT_EQ(signedAttrs.encoding.size(), 153u);
        EXPECT_EQ(bytesOf(childAt(signerInfo.encoding, {4}).encoding),
                  Bytes({0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01,
                         0x0B, 0x05, 0x00}));
        // 256 octets is the width of a 2048-bit modulus, so the shared key has to have that size.
        EXPECT_EQ(childAt(signerInfo.encoding, {5}).content.size(), 256u);
        EXPECT_EQ(DerReader(signerInfo.content).next().identifier, 0x02);

        // contentType, signingTime, CMSAlgorithmProtection, messageDigest.
        const std::size_t lengths[] = {26, 30, 45, 49};
        const Bytes types[] = {
            {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x03},
            {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x05},
            {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x34},
            {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04},
        };
        for (int i = 0; i < 4; ++i) {
            const auto attribute = childAt(signedAttrs.encoding, {i});
            EXPECT_EQ(attribute.encoding.size(), lengths[i]) << i;
            EXPECT_EQ(bytesOf(childAt(attribute.encoding, {0}).content), types[i]) << i;
        }
        // The path means second attribute, its SET of values, first value.
        EXPECT_EQ(bytesOf(childAt(signedAttrs.encoding, {1, 1, 0}).content),
                  Bytes({'2', '6', '0', '3', '1', '4', '1', '2', '3', '0', '1', '5', 'Z'}));
        // The digest given to signHash must stand here unchanged. Hashing it once more would make
        // the detached verification fail.
        EXPECT_EQ(bytesOf(childAt(signedAttrs.encoding, {3, 1, 0}).content), digest);

        // The whole list is compared, so a message of this logger that is added, dropped or moved
        // fails the test.
        EXPECT_EQ(capture.messages("OrvLocalCryptoSigner"),
                  (std::vector<std::string>{
                      "Certificate loaded \u2014 CN=" + c.commonName + ", O=" + c.organization +
                          ", chain=" + std::to_string(c.identity.chainDer.size()),
                      "SignedAttributes: 153 bytes, first=0x31", "RSA signature: 256 bytes",
                      "CMS SignedData: " + std::to_string(cms.size()) + " bytes"}));
    }
}

// Stores laid out by other writers: each signature verifies, and the CMS holds exactly the
// certificate's own DER element.
TEST_F(OrvLocalCryptoSignerTest, SignsStoresLaidOutElsewhere) {
    const auto identity = selfSigned(test::utf8Name({{"CN", "Jane"}}), *rsaKey_);
    const Bytes& certificate = identity.chainDer.front();
    Bytes padded = certificate;
    // These octets lie inside the certificate's bag but behind the end of its DER element.
    padded.insert(padded.end(), {0x00, 0x00});
    // In the second store nothing but the public key links the key to its certificate, and the key
    // comes first, so neither an identifier nor the position can be used for pairing.
    const struct {
        const char* what;
        Bytes pfx;
    } cases[] = {
        {"two octets after the certificate in its bag",
         test::pkcs12OfSafes(
             {test::plainSafe({test::certificateBag(padded, "k"), test::keyBag(*rsaKey_, "k")})},
             "pw")},
        {"key and certificate without localKeyId",
         test::pkcs12OfSafes(
             {test::plainSafe({test::keyBag(*rsaKey_), test::certificateBag(certificate)})}, "pw")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture capture;
        const auto result =
            OrvLocalCryptoSigner(fixedClock(kNoon)).signHash(sha256(kDocument), c.pfx, "pw");
        const auto cms = decodeBase64(result.signatureBase64);
        expectOpensslVerifies(cms, *identity.trustAnchor);
        EXPECT_TRUE(
            std::equal(certificate.begin(), certificate.end(), cms.begin() + sizeof kPrefix));
        const auto certificateEnd =
            cms.begin() + static_cast<std::ptrdiff_t>(sizeof kPrefix + certificate.size());
        // One pair of zeros closes the certificates, then the signerInfos SET begins. Had the
        // signer copied the first store's bag whole, 00 00 00 00 31 would stand here and the third
        // octet would be 0x00.
        EXPECT_EQ(Bytes(certificateEnd, certificateEnd + 3), Bytes({0x00, 0x00, 0x31}));
        EXPECT_TRUE(
            capture.contains(spdlog::level::info,
                             "Certificate loaded \u2014 CN=Jane, O=Unknown Organization, chain=1"));
    }
}

// UTCTime has a two-digit year that stands for 1950 to 2049; other years need GeneralizedTime with
// four digits. The two extra characters raise the size of the signed attributes from 153 to 155.
TEST_F(OrvLocalCryptoSignerTest, WritesSigningTimeAsUtcTimeOnlyFrom1950To2049) {
    const auto identity = selfSigned(test::utf8Name({{"CN", "Jane"}}), *rsaKey_);
    // The rows sit on both sides of each limit. The 999 ms in the second row must be cut off,
    // since rounding up would reach 2050 and change the type. The 1949 and 1950 rows lie before
    // the 1970 epoch, so negative times are covered as well.
    const struct {
        system_clock::time_point moment;
        std::uint8_t tag;
        std::string text;
        std::size_t attributesSize;
    } cases[] = {
        {sys_days{1950y / January / 1}, 0x17, "500101000000Z", 153},
        {sys_days{2049y / December / 31} + 23h + 59min + 59s + 999ms, 0x17, "491231235959Z", 153},
        {sys_days{2050y / January / 1}, 0x18, "20500101000000Z", 155},
        {sys_days{1949y / December / 31} + 23h + 59min + 59s, 0x18, "19491231235959Z", 155},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        test::LogCapture capture;
        const auto cms = decodeBase64(OrvLocalCryptoSigner(fixedClock(c.moment))
                                          .signHash(sha256(kDocument), identity.pfx, "pw")
                                          .signatureBase64);
        expectOpensslVerifies(cms, *identity.trustAnchor);
        EXPECT_TRUE(capture.contains(
            spdlog::level::info,
            "SignedAttributes: " + std::to_string(c.attributesSize) + " bytes, first=0x31"));
        // The signing time stands in the signed attributes as the table gives it.
        const std::string expected =
            std::string(1, static_cast<char>(c.tag)) + static_cast<char>(c.text.size()) + c.text;
        // Searches for the complete element, for example 0x17, 13, 500101000000Z, so the type is
        // checked along with the text. Lengths of 13 and 15 fit into one octet.
        EXPECT_NE(std::search(cms.begin(), cms.end(), expected.begin(), expected.end()), cms.end());
    }
}

// RSA signing with PKCS#1 v1.5 padding uses no random input, so the same digest, store and second
// must give the same octets. One second later the signing time differs, and with it the signature
// over the attributes.
TEST_F(OrvLocalCryptoSignerTest, SameDigestFileAndSecondGiveIdenticalBytes) {
    const auto identity = selfSigned(test::utf8Name({{"CN", "Jane"}}), *rsaKey_);
    const OrvLocalCryptoSigner signer(fixedClock(kNoon));
    const auto first = signer.signHash(sha256(kDocument), identity.pfx, "pw");
    const auto second = signer.signHash(sha256(kDocument), identity.pfx, "pw");
    EXPECT_EQ(first.signatureBase64, second.signatureBase64);
    const auto later = OrvLocalCryptoSigner(fixedClock(kNoon + 1s))
                           .signHash(sha256(kDocument), identity.pfx, "pw");
    EXPECT_NE(first.signatureBase64, later.signatureBase64);
}

// Eight threads share one signer, and threads t and t + 4 use the same store. The certificates
// carry the same key, so a mix-up shows only in the common name and in the certificate octets,
// which is why both are compared.
TEST_F(OrvLocalCryptoSignerTest, ConcurrentCallsWithDifferentFilesDoNotMix) {
    std::vector<Identity> identities;
    for (int i = 0; i < 4; ++i) {
        identities.push_back(selfSigned(test::utf8Name({{"CN", "Signer " + std::to_string(i)}}),
                                        *rsaKey_, std::to_string(i + 1)));
    }
    const OrvLocalCryptoSigner signer(fixedClock(kNoon));
    const auto digest = sha256(kDocument);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs. The
        // rest is captured by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            const Identity& own = identities[static_cast<std::size_t>(t % 4)];
            for (int round = 0; round < 4; ++round) {
                const auto result = signer.signHash(digest, own.pfx, "pw");
                EXPECT_EQ(result.commonName, "Signer " + std::to_string(t % 4));
                const auto cms = decodeBase64(result.signatureBase64);
                const auto& cert = own.chainDer.front();
                EXPECT_TRUE(std::equal(cert.begin(), cert.end(), cms.begin() + sizeof kPrefix));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

// The two defaults differ: a missing O becomes "Unknown Organization", a missing CN just
// "Unknown". Result and log line must agree on them.
TEST_F(OrvLocalCryptoSignerTest, NamesMissingSubjectFieldsWithItsOwnDefaults) {
    const struct {
        test::Name subject;
        std::string commonName;
        std::string organization;
    } cases[] = {
        {test::utf8Name({{"OU", "Sales"}, {"CN", "Jane"}}), "Jane", "Unknown Organization"},
        {test::utf8Name({{"O", "Acme"}, {"OU", "Sales"}}), "Unknown", "Acme"},
    };
    for (const auto& c : cases) {
        test::LogCapture capture;
        const auto identity = selfSigned(c.subject, *rsaKey_);
        const auto result = OrvLocalCryptoSigner().signHash(sha256(kDocument), identity.pfx, "pw");
        EXPECT_EQ(result.commonName, c.commonName);
        EXPECT_EQ(result.organization, c.organization);
        EXPECT_TRUE(
            capture.contains(spdlog::level::info, "Certificate loaded \u2014 CN=" + c.commonName +
                                                      ", O=" + c.organization + ", chain=1"));
    }
}

TEST_F(OrvLocalCryptoSignerTest, RefusesADigestOfAnyOtherLengthBeforeReadingTheFile) {
    // Not a PKCS#12 store, so reading it first would raise a different failure, which the handler
    // below does not catch. That is how the test proves that the length is checked before the
    // file.
    const Bytes notAStore = {'n', 'o', 'p', 'e'};
    for (const std::size_t length : {0u, 31u, 33u}) {
        try {
            OrvLocalCryptoSigner().signHash(Bytes(length, 1), notAStore, "pw");
            ADD_FAILURE() << length;
        } catch (const InvalidArgumentFailure& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Hash must be 32 bytes (SHA-256), got " + std::to_string(length));
        }
    }
}

// Callers distinguish an IoFailure, raised when the store cannot be opened with the password or is
// no PKCS#12 at all, from other failures, raised when the store opens but its contents cannot be
// used for signing.
TEST_F(OrvLocalCryptoSignerTest, FailsWithTheKindsThatCallersTellApart) {
    const auto rsa = selfSigned(test::utf8Name({{"CN", "Jane"}}), *rsaKey_);
    const auto ecKey = test::makeEcKey();
    const auto ec = selfSigned(test::utf8Name({{"CN", "Elliptic"}}), *ecKey);
    const auto certOnly = test::makePkcs12(nullptr, rsa.trustAnchor.get(), {}, "pw");
    const auto keyUnderOtherPassword =
        test::makePkcs12({{true, {{rsa.trustAnchor.get(), nullptr, false, "k"}}},
                          {false, {{nullptr, rsaKey_, false, "k"}}}},
                         "pw", "other");
    const auto secretFirst =
        test::makePkcs12({{false, {{nullptr, nullptr, true, ""}, {nullptr, rsaKey_, false, "k"}}},
                          {true, {{rsa.trustAnchor.get(), nullptr, false, "k"}}}},
                         "pw", "pw");
    const auto otherKey = test::makeRsaKey();
    // The foreign key carries the certificate's localKeyId, so pairing by identifier succeeds and
    // only a comparison of the public keys can reveal the mismatch. In unpairedKey the identifier
    // is missing, so no pair is found at all.
    const auto anotherKeysCertificate =
        test::makePkcs12({{true, {{rsa.trustAnchor.get(), nullptr, false, "k"}}},
                          {false, {{nullptr, otherKey.get(), false, "k"}}}},
                         "pw", "pw");
    const auto unpairedKey = test::pkcs12OfSafes(
        {test::plainSafe({test::certificateBag(rsa.chainDer.front()), test::keyBag(*otherKey)})},
        "pw");

    enum class Kind { Io, Other };
    // messageStart and causeStart are prefixes. An empty messageStart demands a failure without
    // any message, while an empty causeStart leaves the cause unchecked.
    const struct {
        const char* what;
        Bytes pfx;
        std::string password;
        Kind kind;
        std::optional<std::string> messageStart;
        std::optional<std::string> causeStart;
        // True only for the elliptic-curve key: its store is accepted and logged about before the
        // RSA step refuses the key. The other rows fail before the first message.
        bool logsBeforeFailing;
    } cases[] = {
        {"wrong password", rsa.pfx, "PW", Kind::Io, "PKCS#12 store does not open", {}, false},
        {"not PKCS#12", {'x'}, "pw", Kind::Io, "Not a PKCS#12 store", {}, false},
        {"a certificate alone", certOnly, "pw", Kind::Other, std::nullopt, {}, false},
        {"a key under another password",
         keyUnderOtherPassword,
         "pw",
         Kind::Other,
         "The private key does not open with the password",
         {},
         false},
        {"a secret key first",
         secretFirst,
         "pw",
         Kind::Other,
         "The first entry of the PKCS#12 store holds a secret key",
         {},
         false},
        {"an elliptic-curve key", ec.pfx, "pw", Kind::Other, "RSA signing failed",
         "The private key is not an RSA key", true},
        {"another key with the certificate's localKeyId",
         anotherKeysCertificate,
         "pw",
         Kind::Other,
         "The private key of the PKCS#12 store does not belong to its certificate",
         {},
         false},
        {"a key without localKeyId that no certificate's public key matches",
         unpairedKey,
         "pw",
         Kind::Other,
         "The PKCS#12 store's private key is paired with no certificate",
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture capture;
        try {
            OrvLocalCryptoSigner().signHash(sha256(kDocument), c.pfx, c.password);
            ADD_FAILURE() << "signed";
        } catch (const Failure& e) {
            EXPECT_EQ(dynamic_cast<const IoFailure*>(&e) != nullptr, c.kind == Kind::Io);
            // Has to be fatal, because the next check dereferences the message whenever the table
            // expects one.
            ASSERT_EQ(e.message().has_value(), c.messageStart.has_value());
            if (c.messageStart) {
                // rfind with position 0 tries a match at the start only, so a result of 0 means
                // that the message begins with the expected text.
                EXPECT_EQ(e.message()->rfind(*c.messageStart, 0), 0u) << *e.message();
            }
            if (c.causeStart) {
                ASSERT_TRUE(e.cause());
                try {
                    std::rethrow_exception(e.cause());
                } catch (const std::exception& cause) {
                    EXPECT_EQ(std::string(cause.what()).rfind(*c.causeStart, 0), 0u)
                        << cause.what();
                }
            }
        }
        EXPECT_EQ(capture.messages("OrvLocalCryptoSigner").empty(), !c.logsBeforeFailing);
    }
}

}  // namespace
}  // namespace orv
