/*
 * Builds PKCS#12 stores in memory, opens them with Pkcs12Store and checks the order of entries,
 * the certificate chains, the unlocked keys and the text of failures. A store is used in steps:
 * open checks the password and lists the entries, chainOf reads the certificates of one entry, and
 * unlockPrivateKey decrypts its key, so an error can belong to any one of them. The fixture makes
 * its keys and certificates once, and all tests share them. Some stores come from OpenSSL through
 * the helpers, others are put together with DerWriter to hold chosen parameters.
 */
#include "crypto/Pkcs12Store.hpp"

#include "crypto/CryptoFacility.hpp"
#include "crypto/DerWriter.hpp"
#include "helpers/Command.hpp"
#include "helpers/TempDir.hpp"
#include "helpers/TestCertificates.hpp"
#include "support/Failure.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/rsa.h>

#include <array>
#include <functional>

namespace orv {
namespace {

using Kind = Pkcs12Store::EntryKind;

// A root, an intermediate and a leaf, plus a certificate that belongs to none of them.
class Pkcs12StoreTest : public ::testing::Test {
  protected:
    // Done once for the suite, because making RSA keys is slow. The order matters: each issuer
    // must exist before the certificate that names it. The intermediate uses the root's key as
    // well, so root and intermediate differ by name and not by key. Ownership leaves the smart
    // pointers here and is taken up again in TearDownTestSuite.
    static void SetUpTestSuite() {
        CryptoFacility::makeReady();
        rootKey_ = test::makeRsaKey().release();
        leafKey_ = test::makeRsaKey().release();
        root_ = test::makeCertificate({test::utf8Name({{"CN", "Root"}}), "01", "20240101000000Z",
                                       "20440101000000Z", true},
                                      *rootKey_, *rootKey_)
                    .release();
        intermediate_ = test::makeCertificate({test::utf8Name({{"CN", "Intermediate"}}), "02",
                                               "20240101000000Z", "20440101000000Z", true},
                                              *rootKey_, *rootKey_, root_)
                            .release();
        leaf_ = test::makeCertificate({test::utf8Name({{"CN", "Leaf"}})}, *leafKey_, *rootKey_,
                                      intermediate_)
                    .release();
        stranger_ =
            test::makeCertificate({test::utf8Name({{"CN", "Stranger"}})}, *rootKey_, *rootKey_)
                .release();
    }
    static void TearDownTestSuite() {
        for (X509* cert : {root_, intermediate_, leaf_, stranger_}) {
            X509_free(cert);
        }
        EVP_PKEY_free(rootKey_);
        EVP_PKEY_free(leafKey_);
    }

    // Keeps the order chainOf gives, so a comparison with its result checks the order of the chain
    // too.
    static std::vector<std::string> subjectsOf(const Pkcs12Store& store, std::size_t entry = 0) {
        std::vector<std::string> subjects;
        for (const auto& cert : store.chainOf(entry)) {
            subjects.push_back(cert.subject());
        }
        return subjects;
    }

    // Owned by the suite from SetUpTestSuite to TearDownTestSuite. Tests borrow these and must not
    // free or change them, since later tests use the same objects.
    static EVP_PKEY* rootKey_;
    static EVP_PKEY* leafKey_;
    static X509* root_;
    static X509* intermediate_;
    static X509* leaf_;
    static X509* stranger_;
};

EVP_PKEY* Pkcs12StoreTest::rootKey_;
EVP_PKEY* Pkcs12StoreTest::leafKey_;
X509* Pkcs12StoreTest::root_;
X509* Pkcs12StoreTest::intermediate_;
X509* Pkcs12StoreTest::leaf_;
X509* Pkcs12StoreTest::stranger_;

TEST_F(Pkcs12StoreTest, PairsTheKeyWithItsChainInIssuerOrder) {
    // The CA certificates stand root first in the file; the chain comes out leaf first.
    const auto file = test::makePkcs12(leafKey_, leaf_, {root_, intermediate_}, "pw");
    const auto store = Pkcs12Store::open(file, "pw");
    EXPECT_EQ(store.entryKinds(), std::vector<Kind>{Kind::PrivateKey});
    EXPECT_EQ(subjectsOf(store),
              (std::vector<std::string>{"CN=Leaf", "CN=Intermediate", "CN=Root"}));
    const auto chain = store.chainOf(0);
    // The certificate must come back octet for octet as it went in.
    EXPECT_EQ(std::vector<std::uint8_t>(chain[0].encoding().begin(), chain[0].encoding().end()),
              test::derOf(*leaf_));

    EXPECT_TRUE(store.unlockPrivateKey(0).matches(chain[0]));
}

TEST_F(Pkcs12StoreTest, ListsEntriesInFileOrder) {
    // The id is what ties a key bag to its certificate bag: both must carry the same one, such as
    // k1.
    const auto key = [](std::string id) { return test::BagRecipe{nullptr, leafKey_, false, id}; };
    const auto cert = [](const X509* c, std::string id = "") {
        return test::BagRecipe{c, nullptr, false, std::move(id)};
    };
    const test::BagRecipe secret{nullptr, nullptr, true, ""};
    // What the layouts pin down: a certificate in a key's chain is no entry of its own, which is
    // why the intermediate in the first layout is not listed. A key's entry stands where the first
    // of its bags stands, be it the key or its certificate; in the second layout the leaf precedes
    // the stranger, so the private key comes first although its own bag is last. A key without a
    // matching certificate stays an entry with an empty chain, and the certificate with the other
    // id is listed by itself.
    const struct {
        const char* layout;
        std::vector<test::SafeRecipe> safes;
        std::vector<Kind> kinds;
        std::string firstSubject;  // of the first entry's first certificate, "" for none
    } cases[] = {
        {"key safe before certificates",
         {{false, {key("k1")}}, {true, {cert(intermediate_), cert(leaf_, "k1")}}},
         {Kind::PrivateKey},
         "CN=Leaf"},
        {"the key's certificate first, an unrelated certificate after",
         {{true, {cert(leaf_, "k1"), cert(stranger_)}}, {false, {key("k1")}}},
         {Kind::PrivateKey, Kind::Certificate},
         "CN=Leaf"},
        {"an unrelated certificate first",
         {{true, {cert(stranger_), cert(leaf_, "k1")}}, {false, {key("k1")}}},
         {Kind::Certificate, Kind::PrivateKey},
         "CN=Stranger"},
        {"certificates only",
         {{true, {cert(stranger_), cert(root_)}}},
         {Kind::Certificate, Kind::Certificate},
         "CN=Stranger"},
        {"a secret key first",
         {{false, {secret, key("k1")}}, {true, {cert(leaf_, "k1")}}},
         {Kind::SecretKey, Kind::PrivateKey},
         ""},
        {"a key whose certificate is missing",
         {{false, {key("k1")}}, {true, {cert(leaf_, "other")}}},
         {Kind::PrivateKey, Kind::Certificate},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        const auto store = Pkcs12Store::open(test::makePkcs12(c.safes, "pw", "pw"), "pw");
        EXPECT_EQ(store.entryKinds(), c.kinds);
        const auto chain = store.chainOf(0);
        // The chain is empty for the secret key and for the key without its certificate, and
        // front() on an empty vector is undefined.
        EXPECT_EQ(chain.empty() ? "" : chain.front().subject(), c.firstSubject);
    }
}

TEST_F(Pkcs12StoreTest, OpensWithTheEmptyPasswordInBothEncodings) {
    // PKCS#12 turns a password into UTF-16 with a two-byte terminator, so an empty one can be
    // either those two zero bytes or no bytes at all. The two give different keys, and open has to
    // accept both for the same empty string.
    for (const test::Password& form : {test::Password(""), test::Password()}) {
        SCOPED_TRACE(form ? "two-byte terminator" : "no bytes");
        const auto file = test::makePkcs12(leafKey_, leaf_, {}, form);
        // The fixture really is of that form: the other encoding does not verify its MAC.
        const unsigned char* in = file.data();
        Pkcs12Ptr p12(d2i_PKCS12(nullptr, &in, static_cast<long>(file.size())));
        // OpenSSL takes a null password as no bytes and an empty string as the bare terminator, so
        // this passes the form the file was not made with and expects 0.
        EXPECT_EQ(PKCS12_verify_mac(p12.get(), form ? nullptr : "", 0), 0);

        const auto store = Pkcs12Store::open(file, "");
        ASSERT_EQ(store.entryKinds().size(), 1u);
        EXPECT_TRUE(store.unlockPrivateKey(0).matches(store.chainOf(0).front()));
    }
}

TEST_F(Pkcs12StoreTest, OpensLegacyEncryptedFiles) {
    const auto file = test::makePkcs12(leafKey_, leaf_, {intermediate_}, "pw", true);
    test::TempDir dir;
    // The file on disk serves the openssl command only; the store below is opened from the bytes
    // in memory.
    test::writeFile(dir / "legacy.p12", std::string(file.begin(), file.end()));
    const auto info =
        test::runCommand({"openssl", "pkcs12", "-info", "-noout", "-legacy", "-passin", "pass:pw",
                          "-in", (dir / "legacy.p12").string()});
    // Makes sure the fixture really uses the old ciphers, RC2 with 40 bits and triple DES. Without
    // these checks the test would still pass if the helper wrote a modern file.
    ASSERT_NE(info.output.find("pbeWithSHA1And40BitRC2-CBC"), std::string::npos) << info.output;
    ASSERT_NE(info.output.find("pbeWithSHA1And3-KeyTripleDES-CBC"), std::string::npos);

    const auto store = Pkcs12Store::open(file, "pw");
    EXPECT_EQ(subjectsOf(store), (std::vector<std::string>{"CN=Leaf", "CN=Intermediate"}));
    EXPECT_TRUE(store.unlockPrivateKey(0).matches(store.chainOf(0).front()));
}

TEST_F(Pkcs12StoreTest, RefusesWhatDoesNotOpenAsIoFailures) {
    const auto good = test::makePkcs12(leafKey_, leaf_, {}, "pw");
    auto truncated = good;
    truncated.resize(good.size() / 2);
    // Gives a sound store a MAC iteration count of 50 million. PKCS12_setup_mac only records the
    // count, the digest and a fresh salt and computes no MAC, so building this is quick. As the
    // MAC value is missing, the expected message can come out only if the count is looked at
    // before the MAC is verified.
    auto hugeMacIterations = [&] {
        const unsigned char* in = good.data();
        Pkcs12Ptr p12(d2i_PKCS12(nullptr, &in, static_cast<long>(good.size())));
        PKCS12_setup_mac(p12.get(), 50'000'000, nullptr, 0, EVP_sha256());
        return toDer(*p12, i2d_PKCS12);
    }();
    // Passwords are compared exactly: neither case nor a trailing space is forgiven. The last
    // count is a sum, 50,000,000 for the MAC plus 2,048 for the certificates.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string password;
        std::string message;
    } cases[] = {
        {"wrong password", good, "PW",
         "PKCS#12 store does not open with the password: mac verify failure"},
        {"password with a trailing space", good, "pw ",
         "PKCS#12 store does not open with the password"},
        {"empty password", good, "", "PKCS#12 store does not open with the password"},
        {"not PKCS#12", {'%', 'P', 'D', 'F'}, "pw", "Not a PKCS#12 store"},
        {"nothing", {}, "pw", "Not a PKCS#12 store"},
        {"truncated", truncated, "pw", "Not a PKCS#12 store"},
        {"a certificate", test::derOf(*leaf_), "pw", "Not a PKCS#12 store"},
        {"50 million MAC iterations and 2048 for the certificates", hugeMacIterations, "pw",
         "PKCS#12 store asks for 50002048 key-derivation iterations, more than the 5000000 "
         "allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Pkcs12Store::open(c.bytes, c.password);
            ADD_FAILURE() << "opened";
        } catch (const IoFailure& e) {
            // rfind from position 0 finds the message only at the start, so this accepts further
            // detail after it. Any other kind of exception is not caught here and fails the test.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

TEST_F(Pkcs12StoreTest, AKeyUnderAnotherPasswordOpensTheStoreButNotTheKey) {
    const auto file = test::makePkcs12(
        {{true, {{leaf_, nullptr, false, "k1"}}}, {false, {{nullptr, leafKey_, false, "k1"}}}},
        "store", "key");
    // Opening needs only the store's password, because the key stays encrypted until
    // unlockPrivateKey is called.
    const auto store = Pkcs12Store::open(file, "store");
    EXPECT_EQ(store.chainOf(0).size(), 1u);
    try {
        // Wanted is a Failure that is not an IoFailure: the file itself was read well, and only
        // the key's password differs. The IoFailure handler has to stay ahead of the wider one, or
        // the wrong kind would pass unnoticed.
        store.unlockPrivateKey(0);
        ADD_FAILURE() << "unlocked";
    } catch (const IoFailure&) {
        ADD_FAILURE() << "an input/output failure";
    } catch (const Failure& e) {
        EXPECT_EQ(std::string(e.what()).rfind("The private key does not open with the password", 0),
                  0u)
            << e.what();
    }
}

// Where our reading replaces OpenSSL's, both read the same certificates and the same key from
// the same bytes: the key's signature is the same, byte for byte.
TEST_F(Pkcs12StoreTest, ReadsWhatOpenSslReads) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> file;
        std::string password;
    } cases[] = {
        {"AES-256 with a chain", test::makePkcs12(leafKey_, leaf_, {intermediate_, root_}, "pw"),
         "pw"},
        {"RC2-40 and 3DES", test::makePkcs12(leafKey_, leaf_, {intermediate_}, "pw", true), "pw"},
        {"empty password as the terminator", test::makePkcs12(leafKey_, leaf_, {}, ""), ""},
        {"empty password as no bytes",
         test::makePkcs12(leafKey_, leaf_, {}, test::Password(), true), ""},
        {"non-ASCII password", test::makePkcs12(leafKey_, leaf_, {}, "p\xC3\xA4ss", true),
         "p\xC3\xA4ss"},
    };
    // Signing takes a finished digest, so any 32 octets will do; those after the three sevens are
    // zero.
    const std::array<std::uint8_t, 32> digest{7, 7, 7};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // d2i_PKCS12 moves the pointer it is given past what it has read, so it gets a copy and
        // the vector's own data is left alone.
        const unsigned char* in = c.file.data();
        Pkcs12Ptr p12(d2i_PKCS12(nullptr, &in, static_cast<long>(c.file.size())));
        EVP_PKEY* rawKey = nullptr;
        X509* rawCert = nullptr;
        STACK_OF(X509)* rawCas = nullptr;
        // The caller owns all three results. Key and certificate go into smart pointers right
        // away, while the stack is freed by hand once it has been compared.
        ASSERT_EQ(PKCS12_parse(p12.get(), c.password.c_str(), &rawKey, &rawCert, &rawCas), 1);
        EvpPkeyPtr key(rawKey);
        X509Ptr cert(rawCert);

        const auto store = Pkcs12Store::open(c.file, c.password);
        const auto chain = store.chainOf(0);
        ASSERT_FALSE(chain.empty());
        EXPECT_EQ(std::vector<std::uint8_t>(chain[0].encoding().begin(), chain[0].encoding().end()),
                  test::derOf(*cert));
        // rawCas may be null when the file has no CA certificates; sk_X509_num then gives -1 and
        // the loop does not run.
        for (int i = 0; i < sk_X509_num(rawCas); ++i) {
            const auto der = test::derOf(*sk_X509_value(rawCas, i));
            // Looks for each certificate anywhere in the chain, because OpenSSL's stack need not
            // be in issuer order. With four iterators std::equal compares the lengths as well.
            EXPECT_TRUE(std::any_of(chain.begin(), chain.end(), [&](const Certificate& mine) {
                return std::equal(der.begin(), der.end(), mine.encoding().begin(),
                                  mine.encoding().end());
            }));
        }
        // Together with the search above, this shows that the chain holds nothing beyond what
        // OpenSSL found. The null check is needed because -1 cast to size_t would be a huge
        // number.
        EXPECT_EQ(chain.size(),
                  1u + (rawCas == nullptr ? 0u : static_cast<std::size_t>(sk_X509_num(rawCas))));
        sk_X509_pop_free(rawCas, X509_free);

        // For RSA this is the size of the modulus, which a PKCS#1 v1.5 signature fills exactly, so
        // the buffer needs no trimming afterwards.
        std::vector<std::uint8_t> expected(static_cast<std::size_t>(EVP_PKEY_get_size(key.get())));
        std::size_t length = expected.size();
        std::unique_ptr<EVP_PKEY_CTX, OpenSslFree<&EVP_PKEY_CTX_free>> context(
            EVP_PKEY_CTX_new(key.get(), nullptr));
        ASSERT_EQ(EVP_PKEY_sign_init(context.get()), 1);
        // This padding is deterministic, which is what allows two signatures to be compared byte
        // for byte; PSS would put a random salt into each. Padding and digest can be set only
        // after EVP_PKEY_sign_init, and the digest makes OpenSSL wrap the value in the SHA-256
        // DigestInfo.
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING);
        EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256());
        ASSERT_EQ(
            EVP_PKEY_sign(context.get(), expected.data(), &length, digest.data(), digest.size()),
            1);
        EXPECT_EQ(store.unlockPrivateKey(0).signSha256Digest(digest), expected);
    }
}

// One encrypted safe whose PBES2 parameters are given; its content is never reached.
std::vector<std::uint8_t> encryptedSafe(const std::function<void(DerWriter&)>& keyDerivation) {
    // Nests ContentInfo, EncryptedData and EncryptedContentInfo around a PBES2 algorithm. The
    // caller's function fills the key-derivation part, and the cipher is fixed to AES-256-CBC with
    // a 16-octet IV.
    DerWriter out;
    out.definite(asn1::kSequence, [&](DerWriter& info) {
        info.objectIdentifier("1.2.840.113549.1.7.6");
        info.definite(asn1::contextConstructed(0), [&](DerWriter& explicitContent) {
            explicitContent.definite(asn1::kSequence, [&](DerWriter& encryptedData) {
                encryptedData.integer(0);
                encryptedData.definite(asn1::kSequence, [&](DerWriter& content) {
                    content.objectIdentifier("1.2.840.113549.1.7.1");
                    content.definite(asn1::kSequence, [&](DerWriter& algorithm) {
                        algorithm.objectIdentifier("1.2.840.113549.1.5.13");
                        algorithm.definite(asn1::kSequence, [&](DerWriter& pbes2) {
                            pbes2.definite(asn1::kSequence, keyDerivation);
                            pbes2.definite(asn1::kSequence, [](DerWriter& cipher) {
                                cipher.objectIdentifier("2.16.840.1.101.3.4.1.42");
                                cipher.octetString(std::vector<std::uint8_t>(16, 1));
                            });
                        });
                    });
                    // The encrypted content, as an implicitly tagged primitive [0]. Its 32 octets
                    // are two AES blocks, so the length by itself is plausible.
                    content.primitive(0x80, std::vector<std::uint8_t>(32, 2));
                });
            });
        });
    });
    return std::move(out).bytes();
}

// Takes the content octets of the INTEGER and not a number, so that a negative count or one wider
// than 64 bits can be written too.
std::function<void(DerWriter&)> pbkdf2With(std::vector<std::uint8_t> iterations) {
    // Captures the octets by value, because the returned function outlives this call.
    return [iterations](DerWriter& kdf) {
        kdf.objectIdentifier("1.2.840.113549.1.5.12");
        kdf.definite(asn1::kSequence, [&](DerWriter& p) {
            p.octetString(std::vector<std::uint8_t>(8, 3));
            p.primitive(asn1::kInteger, iterations);
            p.definite(asn1::kSequence,
                       [](DerWriter& prf) { prf.objectIdentifier("1.2.840.113549.2.9").null(); });
        });
    };
}

TEST_F(Pkcs12StoreTest, BoundsTheKeyDerivationWorkOfOneOpening) {
    // 0x1E8480 is 30 * 65536 + 132 * 256 + 128 = 2,000,000.
    const auto twoMillion = pbkdf2With({0x1E, 0x84, 0x80});
    const auto scrypt = [](DerWriter& kdf) {
        kdf.objectIdentifier("1.3.6.1.4.1.11591.4.11");
        kdf.definite(asn1::kSequence, [](DerWriter& p) {
            p.octetString(std::vector<std::uint8_t>(8, 3));
            p.integer(32768).integer(1).integer(1000);
        });
    };
    // The 1 passed to pkcs12OfSafes below is the MAC's iteration and counts in each sum. Three
    // safes give 3 * 2,000,000 + 1 = 6,000,001, over the limit although each safe alone is under
    // it. Scrypt is counted as 4 * N * r * p, here 4 * 32768 * 1 * 1000 + 1 = 131,072,001. FF is
    // -1 as a signed INTEGER, and 01 with eight zero octets is 2^64, one more than 64 bits can
    // hold.
    const struct {
        const char* what;
        std::vector<std::vector<std::uint8_t>> safes;
        std::string message;
    } cases[] = {
        {"three safes of two million iterations each",
         {encryptedSafe(twoMillion), encryptedSafe(twoMillion), encryptedSafe(twoMillion)},
         "PKCS#12 store asks for 6000001 key-derivation iterations, more than the 5000000 "
         "allowed"},
        {"scrypt with N=32768, r=1, p=1000",
         {encryptedSafe(scrypt)},
         "PKCS#12 store asks for 131072001 key-derivation iterations, more than the 5000000 "
         "allowed"},
        {"a negative count",
         {encryptedSafe(pbkdf2With({0xFF}))},
         "PKCS#12 store gives a negative key-derivation iteration count"},
        {"a count beyond 64 bits",
         {encryptedSafe(pbkdf2With({0x01, 0, 0, 0, 0, 0, 0, 0, 0}))},
         "PKCS#12 store gives a key-derivation iteration count too large to count"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Pkcs12Store::open(test::pkcs12OfSafes(c.safes, "pw", 1), "pw");
            ADD_FAILURE() << "opened";
        } catch (const IoFailure& e) {
            // The whole message is compared here, not just its start, so the computed sum has to
            // be exact.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// 300 certificates chained by name and 20,000 keys naming the last: the chain is built for
// the first entry only, so opening is as cheap as reading the bags.
TEST_F(Pkcs12StoreTest, OpensAStoreOfManyBagsAndLongChains) {
    std::vector<X509Ptr> certificates;
    // c0 has no issuer given and ends the chain. Each later certificate is issued by the one
    // before it, and since all share one key and one serial number, only the names set them apart.
    certificates.push_back(test::makeCertificate(
        {test::utf8Name({{"CN", "c0"}}), "1", "20240101000000Z", "20440101000000Z", true},
        *rootKey_, *rootKey_));
    for (int i = 1; i < 300; ++i) {
        certificates.push_back(
            test::makeCertificate({test::utf8Name({{"CN", fmt::format("c{}", i)}}), "1",
                                   "20240101000000Z", "20440101000000Z", true},
                                  *rootKey_, *rootKey_, certificates.back().get()));
    }
    std::vector<test::Der> bags;
    // The end of the chain, c299, goes in first and is the only certificate with the id k. The
    // loop stops at 299 so as not to add it twice.
    bags.push_back(test::certificateBag(test::derOf(*certificates.back()), "k"));
    for (std::size_t i = 0; i < 299; ++i) {
        bags.push_back(test::certificateBag(test::derOf(*certificates[i])));
    }
    // Key bags that are never decrypted: a few octets each, as a hostile store would have.
    DerWriter tiny;
    // A shrouded key bag whose encrypted key is an empty SEQUENCE, followed by a local key id of
    // the single octet k, which ties it to c299. It can be listed but not unlocked.
    tiny.definite(asn1::kSequence, [](DerWriter& bag) {
        bag.objectIdentifier("1.2.840.113549.1.12.10.1.2");
        bag.definite(asn1::contextConstructed(0),
                     [](DerWriter& v) { v.definite(asn1::kSequence, [](DerWriter&) {}); });
        bag.definite(asn1::kSet, [](DerWriter& attributes) {
            attributes.definite(asn1::kSequence, [](DerWriter& a) {
                a.objectIdentifier("1.2.840.113549.1.9.21");
                a.definite(asn1::kSet, [](DerWriter& v) { v.octetString({{'k'}}); });
            });
        });
    });
    const test::Der key = tiny.bytes();
    for (int i = 0; i < 20'000; ++i) {
        bags.push_back(key);
    }
    const auto store = Pkcs12Store::open(test::pkcs12OfSafes({test::plainSafe(bags)}, "pw"), "pw");
    // Only the keys are entries: all 300 certificates belong to the chain the keys point to, so
    // none is listed by itself.
    EXPECT_EQ(store.entryKinds().size(), 20'000u);
    const auto chain = store.chainOf(0);
    // Stops on a wrong length, as front() and back() need a chain that is not empty.
    ASSERT_EQ(chain.size(), 300u);
    EXPECT_EQ(chain.front().subject(), "CN=c299");
    EXPECT_EQ(chain.back().subject(), "CN=c0");
}

// A certificate that cannot be read fails the store only when the entry asked for needs it.
TEST_F(Pkcs12StoreTest, AnUnreadableCertificateFailsOnlyTheEntryThatHoldsIt) {
    // A SEQUENCE holding the INTEGER 1: well-formed DER, so the bag around it can be read, but no
    // certificate.
    const test::Der garbage = {0x30, 0x03, 0x02, 0x01, 0x01};
    const auto readableFirst = test::pkcs12OfSafes(
        {test::plainSafe({test::certificateBag(test::derOf(*leaf_), "k"),
                          test::keyBag(*leafKey_, "k"), test::certificateBag(garbage)})},
        "pw");
    const auto store = Pkcs12Store::open(readableFirst, "pw");
    // The unreadable certificate has no id that ties it to the key, so it becomes entry 1, and its
    // kind is known without reading it. Asking for its chain is what fails.
    EXPECT_EQ(store.entryKinds(), (std::vector<Kind>{Kind::PrivateKey, Kind::Certificate}));
    EXPECT_EQ(subjectsOf(store), std::vector<std::string>{"CN=Leaf"});
    EXPECT_THROW(store.chainOf(1), IoFailure);

    // Now the unreadable certificate shares the key's id, so entry 0 needs it.
    const auto unreadableFirst = test::pkcs12OfSafes(
        {test::plainSafe({test::certificateBag(garbage, "k"), test::keyBag(*leafKey_, "k")})},
        "pw");
    try {
        // Both calls stand in the try block, so the test does not fix which of the two reports the
        // certificate.
        Pkcs12Store::open(unreadableFirst, "pw").chainOf(0);
        ADD_FAILURE() << "read";
    } catch (const IoFailure& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot read certificate", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace orv
