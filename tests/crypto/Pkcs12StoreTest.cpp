#include "crypto/Pkcs12Store.hpp"

#include "crypto/CryptoFacility.hpp"
#include "helpers/Command.hpp"
#include "helpers/TempDir.hpp"
#include "helpers/TestCertificates.hpp"
#include "support/Failure.hpp"

#include <gtest/gtest.h>

namespace orv {
namespace {

using Kind = Pkcs12Store::EntryKind;

// A root, an intermediate and a leaf, plus a certificate that belongs to none of them.
class Pkcs12StoreTest : public ::testing::Test {
  protected:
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

    static std::vector<std::string> subjectsOf(const Pkcs12Store& store, std::size_t entry = 0) {
        std::vector<std::string> subjects;
        for (const auto& cert : store.chainOf(entry)) {
            subjects.push_back(cert.subject());
        }
        return subjects;
    }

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
    EXPECT_EQ(std::vector<std::uint8_t>(chain[0].encoding().begin(), chain[0].encoding().end()),
              test::derOf(*leaf_));

    EXPECT_TRUE(store.unlockPrivateKey(0).matches(chain[0]));
}

TEST_F(Pkcs12StoreTest, ListsEntriesInFileOrder) {
    const auto key = [](std::string id) { return test::BagRecipe{nullptr, leafKey_, false, id}; };
    const auto cert = [](const X509* c, std::string id = "") {
        return test::BagRecipe{c, nullptr, false, std::move(id)};
    };
    const test::BagRecipe secret{nullptr, nullptr, true, ""};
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
        EXPECT_EQ(chain.empty() ? "" : chain.front().subject(), c.firstSubject);
    }
}

TEST_F(Pkcs12StoreTest, OpensWithTheEmptyPasswordInBothEncodings) {
    for (const test::Password& form : {test::Password(""), test::Password()}) {
        SCOPED_TRACE(form ? "two-byte terminator" : "no bytes");
        const auto file = test::makePkcs12(leafKey_, leaf_, {}, form);
        // The fixture really is of that form: the other encoding does not verify its MAC.
        const unsigned char* in = file.data();
        Pkcs12Ptr p12(d2i_PKCS12(nullptr, &in, static_cast<long>(file.size())));
        EXPECT_EQ(PKCS12_verify_mac(p12.get(), form ? nullptr : "", 0), 0);

        const auto store = Pkcs12Store::open(file, "");
        ASSERT_EQ(store.entryKinds().size(), 1u);
        EXPECT_TRUE(store.unlockPrivateKey(0).matches(store.chainOf(0).front()));
    }
}

TEST_F(Pkcs12StoreTest, OpensLegacyEncryptedFiles) {
    const auto file = test::makePkcs12(leafKey_, leaf_, {intermediate_}, "pw", true);
    test::TempDir dir;
    test::writeFile(dir / "legacy.p12", std::string(file.begin(), file.end()));
    const auto info =
        test::runCommand({"openssl", "pkcs12", "-info", "-noout", "-legacy", "-passin", "pass:pw",
                          "-in", (dir / "legacy.p12").string()});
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
    auto hugeMacIterations = [&] {
        const unsigned char* in = good.data();
        Pkcs12Ptr p12(d2i_PKCS12(nullptr, &in, static_cast<long>(good.size())));
        PKCS12_setup_mac(p12.get(), 50'000'000, nullptr, 0, EVP_sha256());
        return toDer(*p12, i2d_PKCS12);
    }();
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
        {"50 million MAC iterations", hugeMacIterations, "pw",
         "PKCS#12 store asks for 50000000 key-derivation iterations"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Pkcs12Store::open(c.bytes, c.password);
            ADD_FAILURE() << "opened";
        } catch (const IoFailure& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

TEST_F(Pkcs12StoreTest, AKeyUnderAnotherPasswordOpensTheStoreButNotTheKey) {
    const auto file = test::makePkcs12(
        {{true, {{leaf_, nullptr, false, "k1"}}}, {false, {{nullptr, leafKey_, false, "k1"}}}},
        "store", "key");
    const auto store = Pkcs12Store::open(file, "store");
    EXPECT_EQ(store.chainOf(0).size(), 1u);
    try {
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

}  // namespace
}  // namespace orv
