/*
 * Checks PfxSlotManager against PKCS#12 stores built on the spot, from the names, serial and
 * expiry it reports to the failures it throws. The tests sign certificates with one RSA key, wrap
 * them in a store and hand it over either as a file to loadAndValidate() or as bytes to
 * extractCertInfo(). That key is shared by the whole suite, while the temporary directory and the
 * manager are new for each test. The expiry date depends on the process's time zone, so the tests
 * that compare it hold a TimeZone object while loading.
 */
#include "service/PfxSlotManager.hpp"

#include "crypto/CryptoFacility.hpp"
#include "helpers/LogCapture.hpp"
#include "helpers/TempDir.hpp"
#include "helpers/TestCertificates.hpp"
#include "support/Failure.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace orv {
namespace {

using namespace std::chrono;
using Bytes = std::vector<std::uint8_t>;

// Sets the process's time zone for one scope.
class TimeZone {
  public:
    explicit TimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) {
            // Copied into a string, because the setenv() below may invalidate the pointer that
            // getenv() returned.
            previous_ = old;
        }
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Removes TZ if it was not set before, and calls tzset() so that the C library's cached zone
    // follows the environment again.
    ~TimeZone() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    // Stays empty when TZ was not set at all, which is a different state from TZ set to an empty
    // string.
    std::optional<std::string> previous_;
};

// GoogleTest builds a new fixture object for each test, so only the static key survives from one
// test to the next.
class PfxSlotManagerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        CryptoFacility::makeReady();
        // release() gives up the smart pointer's ownership; from here on the suite owns the raw
        // key until TearDownTestSuite() frees it.
        key_ = test::makeRsaKey().release();
    }
    static void TearDownTestSuite() { EVP_PKEY_free(key_); }

    // Without an issuer argument the certificate is its own issuer, signed with the same key that
    // it certifies.
    static X509Ptr certificate(const test::CertificateRecipe& recipe) {
        return test::makeCertificate(recipe, *key_, *key_);
    }

    // Builds the string from the byte range, not from a C string, so zero bytes inside a store
    // reach the file. A second call with the same name replaces the file.
    std::string write(const std::string& name, const Bytes& bytes) const {
        test::writeFile(dir_ / name, std::string(bytes.begin(), bytes.end()));
        return (dir_ / name).string();
    }

    static EVP_PKEY* key_;
    test::TempDir dir_;
    PfxSlotManager manager_;
};

// Null until SetUpTestSuite() runs; EVP_PKEY_free() accepts null, so the teardown also works if no
// key was made.
EVP_PKEY* PfxSlotManagerTest::key_;

TEST_F(PfxSlotManagerTest, SummarisesTheFirstEntrysCertificate) {
    test::LogCapture capture;
    const auto root = certificate({test::utf8Name({{"C", "IN"}, {"O", "Acme CA"}, {"CN", "Root"}}),
                                   "01", "20000101000000Z", "99991231235959Z", true});
    // Names are expected with the last attribute first, as in CN=Root,O=Acme CA,C=IN for a root
    // built as C, O, CN. Serials are upper-case hex without leading zeros: 0A becomes A, while
    // zero keeps one digit. 8F01 has its top bit set, so DER puts a zero octet before it, and that
    // octet must not show. Recipes that give no dates expire on 1 January 2034.
    const struct {
        const char* what;
        test::CertificateRecipe recipe;
        bool issuedByRoot;
        CertInfo expected;
    } cases[] = {
        {"self-signed",
         {test::utf8Name({{"O", "Acme"}, {"CN", "Jane Roe"}}), "1001"},
         false,
         {"CN=Jane Roe,O=Acme", "CN=Jane Roe,O=Acme", "1001", year{2034} / January / 1}},
        {"issued by a CA, serial with a leading zero octet",
         {test::utf8Name({{"CN", "Leaf"}}), "8F01"},
         true,
         {"CN=Leaf", "CN=Root,O=Acme CA,C=IN", "8F01", year{2034} / January / 1}},
        {"serial ten",
         {test::utf8Name({{"CN", "x"}}), "0A"},
         false,
         {"CN=x", "CN=x", "A", year{2034} / January / 1}},
        {"serial zero",
         {test::utf8Name({{"CN", "x"}}), "0"},
         false,
         {"CN=x", "CN=x", "0", year{2034} / January / 1}},
        {"negative serial",
         {test::utf8Name({{"CN", "x"}}), "-8F01"},
         false,
         {"CN=x", "CN=x", "-8F01", year{2034} / January / 1}},
        {"expired",
         {test::utf8Name({{"CN", "Old"}}), "1", "19990101000000Z", "20010203040506Z"},
         false,
         {"CN=Old", "CN=Old", "1", year{2001} / February / 3}},
        {"not yet valid",
         {test::utf8Name({{"CN", "New"}}), "1", "20900101000000Z", "20950101000000Z"},
         false,
         {"CN=New", "CN=New", "1", year{2095} / January / 1}},
        {"empty subject", {{}, "1"}, false, {"", "", "1", year{2034} / January / 1}},
        {"never expires",
         {test::utf8Name({{"CN", "x"}}), "1", "20240101000000Z", "99991231235959Z"},
         false,
         {"CN=x", "CN=x", "1", year{9999} / December / 31}},
        {"ends in the first year of UTCTime",
         {test::utf8Name({{"CN", "x"}}), "1", "19490101000000Z", "19500101000000Z"},
         false,
         {"CN=x", "CN=x", "1", year{1950} / January / 1}},
    };
    // Pins the zone, since the expiry is a local date: east of UTC the case ending at
    // 99991231235959Z would land in the year 10000.
    const TimeZone utc("UTC0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto cert = c.issuedByRoot ? test::makeCertificate(c.recipe, *key_, *key_, root.get())
                                         : certificate(c.recipe);
        // The root goes into every store as an extra certificate, even beside a self-signed one,
        // so a result taken from the wrong certificate would show its name.
        const auto path = write("id.p12", test::makePkcs12(key_, cert.get(), {root.get()}, "pw"));
        const auto context = manager_.loadAndValidate(path, "pw");
        EXPECT_EQ(context.certInfo, c.expected);
        EXPECT_EQ(context.pfxPassword, "pw");
    }
    // Expired and not yet valid certificates load like the others, without even a log line.
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(PfxSlotManagerTest, KeepsTheFileBytesAndThePasswordExactly) {
    const auto cert = certificate({test::utf8Name({{"CN", "Jane"}})});
    // Spaces in front, inside and at the end show whether the password is trimmed anywhere on its
    // way.
    const Bytes file = test::makePkcs12(key_, cert.get(), {}, " pass word ");
    const auto path = write("spaces.p12", file);
    const auto context = manager_.loadAndValidate(path, " pass word ");
    EXPECT_EQ(context.pfxBytes, file);
    EXPECT_EQ(context.pfxPassword, " pass word ");
    EXPECT_EQ(context.certInfo.getCommonName(), "Jane");
    // The trimmed password must fail; otherwise the successful load above would not prove that the
    // spaces count.
    EXPECT_THROW(manager_.loadAndValidate(path, "pass word"), IoFailure);
    // A space in front makes it a different path, which must be looked up as given and so not be
    // found.
    EXPECT_THROW(manager_.loadAndValidate(" " + path, " pass word "), IoFailure);
}

TEST_F(PfxSlotManagerTest, TakesValidUntilInTheMachinesTimeZone) {
    const auto cert =
        certificate({test::utf8Name({{"CN", "Jane"}}), "1", "20240101000000Z", "20300630200000Z"});
    const auto path = write("tz.p12", test::makePkcs12(key_, cert.get(), {}, "pw"));
    // POSIX zone strings count westwards, so IST-5:30 lies east of UTC. The expiry of 20:00 UTC on
    // 30 June is 01:30 on 1 July there, but 15:00 on 30 June in EST5.
    const struct {
        const char* tz;
        year_month_day date;
    } cases[] = {{"UTC0", year{2030} / June / 30},
                 {"IST-5:30", year{2030} / July / 1},
                 {"EST5", year{2030} / June / 30}};
    for (const auto& c : cases) {
        const TimeZone zone(c.tz);
        EXPECT_EQ(manager_.loadAndValidate(path, "pw").certInfo.validUntil(), c.date) << c.tz;
    }
    // The last instant a certificate can name is already the next year east of UTC.
    const auto lasting =
        certificate({test::utf8Name({{"CN", "Jane"}}), "1", "20240101000000Z", "99991231235959Z"});
    const auto lastingPath = write("lasting.p12", test::makePkcs12(key_, lasting.get(), {}, "pw"));
    const TimeZone india("IST-5:30");
    // 23:59:59 UTC on 31 December 9999 plus 5:30 is 05:29:59 on 1 January 10000, so the date type
    // has to hold a five-digit year.
    EXPECT_EQ(manager_.loadAndValidate(lastingPath, "pw").certInfo.validUntil(),
              year{10000} / January / 1);
}

// Name values of types the cryptography library refuses to read are formatted all the same,
// and an unreadable certificate outside the first entry does not fail the store.
TEST_F(PfxSlotManagerTest, ReadsNamesOfEveryValueType) {
    const auto root = certificate(
        {test::utf8Name({{"CN", "Root"}}), "01", "20000101000000Z", "20440101000000Z", true});
    // Issued by the root, so that patching the subject below leaves the issuer name readable.
    const auto leaf = test::makeCertificate({test::utf8Name({{"O", "Acme"}, {"CN", "Zqxw"}})},
                                            *key_, *key_, root.get());
    const Bytes der = test::derOf(*leaf);
    // The encoded common name: a type tag, the length 4 and the four letters. The unusual letters
    // keep the search from matching elsewhere in the certificate.
    const Bytes utf8Value = {0x0C, 0x04, 'Z', 'q', 'x', 'w'};
    const auto at = std::search(der.begin(), der.end(), utf8Value.begin(), utf8Value.end());
    ASSERT_NE(at, der.end());
    // GeneralString is shown as text; the other types appear as # and the hex of the whole encoded
    // value, tag and length included.
    const struct {
        const char* what;
        std::uint8_t tag;
        std::string subject;
    } cases[] = {
        {"GeneralString", 0x1B, "CN=Zqxw,O=Acme"},
        {"VisibleString", 0x1A, "CN=#1a045a717877,O=Acme"},
        {"INTEGER", 0x02, "CN=#02045a717877,O=Acme"},
        {"GeneralizedTime", 0x18, "CN=#18045a717877,O=Acme"},
        {"OCTET STRING", 0x04, "CN=#04045a717877,O=Acme"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes patched = der;
        // Only the tag changes. The length stays the same, so the lengths of the structures around
        // it remain correct.
        patched[static_cast<std::size_t>(at - der.begin())] = c.tag;
        const unsigned char* in = patched.data();
        // Confirms that OpenSSL itself rejects the patched certificate, so the names read below
        // cannot come from d2i_X509(). The call advances the pointer it gets, hence the separate
        // variable.
        EXPECT_EQ(X509Ptr(d2i_X509(nullptr, &in, static_cast<long>(patched.size()))), nullptr);
        // The patched certificate comes first and shares the label "k" with the key; the last bag
        // holds bytes that are no certificate at all.
        const auto file = test::pkcs12OfSafes(
            {test::plainSafe({test::certificateBag(patched, "k"), test::keyBag(*key_, "k"),
                              test::certificateBag({0x30, 0x03, 0x02, 0x01, 0x01})})},
            "pw");
        const auto info = manager_.extractCertInfo(file, "pw");
        EXPECT_EQ(info.subject(), c.subject);
        EXPECT_EQ(info.issuer(), "CN=Root");
    }
}

TEST_F(PfxSlotManagerTest, AcceptsWhatTheLoaderDoesNotCheck) {
    const auto cert = certificate({test::utf8Name({{"CN", "Alone"}})});
    // A certificate without its key, and a key whose password differs from the store's.
    const Bytes files[] = {
        test::makePkcs12(nullptr, cert.get(), {}, "pw"),
        test::makePkcs12(
            {{true, {{cert.get(), nullptr, false, "k"}}}, {false, {{nullptr, key_, false, "k"}}}},
            "pw", "other"),
    };
    for (const auto& file : files) {
        // Only the store's password is passed, so reading the certificate must not depend on
        // opening the key.
        EXPECT_EQ(manager_.extractCertInfo(file, "pw").getCommonName(), "Alone");
    }
}

TEST_F(PfxSlotManagerTest, FailsWithAMessageAndLogsNothing) {
    test::LogCapture capture;
    const auto cert = certificate({test::utf8Name({{"CN", "Jane"}})});
    const auto good = write("good.p12", test::makePkcs12(key_, cert.get(), {}, "pw"));
    const auto keyWithoutCertificate = write(
        "key-only.p12", test::makePkcs12({{false, {{nullptr, key_, false, "k"}}}}, "pw", "pw"));
    // The certificate sits in the second entry, so this store fails only if the manager stops at
    // the first one.
    const auto secretFirst =
        write("secret.p12", test::makePkcs12({{false, {{nullptr, nullptr, true, ""}}},
                                              {true, {{cert.get(), nullptr, false, ""}}}},
                                             "pw", "pw"));
    const auto notPkcs12 = write("doc.pdf", {'%', 'P', 'D', 'F', '-'});
    const auto fifo = (dir_ / "fifo").string();
    // Opening a FIFO for reading normally blocks until a writer appears, so a loader that did not
    // look at the file type first could hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto large = (dir_ / "large.p12").string();
    std::ofstream(large).close();
    // One byte above the limit of 10485760. The file is extended without writing its content.
    std::filesystem::resize_file(large, 10 * 1024 * 1024 + 1);

    enum class Kind { Io, Other };
    // The path with the NUL needs its explicit length of 3, or the string would end after the
    // first letter. Its message leaves the path out.
    const struct {
        std::string path;
        std::string password;
        Kind kind;
        std::string message;
    } cases[] = {
        {(dir_ / "missing.p12").string(), "pw", Kind::Io,
         "Cannot read certificate file " + (dir_ / "missing.p12").string() +
             ": No such file or directory"},
        {"", "pw", Kind::Io, "Cannot read certificate file : No such file or directory"},
        {dir_.path().string(), "pw", Kind::Io,
         "Cannot read certificate file " + dir_.path().string() + ": Is a directory"},
        {std::string("a\0b", 3), "pw", Kind::Io,
         "Cannot read certificate file: the path holds a NUL character"},
        {fifo, "pw", Kind::Io, "Cannot read certificate file " + fifo + ": not a regular file"},
        {large, "pw", Kind::Io,
         "Cannot read certificate file " + large + ": larger than 10485760 bytes"},
        {notPkcs12, "pw", Kind::Io, "Not a PKCS#12 store"},
        {good, "wrong", Kind::Io, "PKCS#12 store does not open with the password"},
        {keyWithoutCertificate, "pw", Kind::Other,
         "The first entry of the PKCS#12 store holds no certificate"},
        {secretFirst, "pw", Kind::Other,
         "The first entry of the PKCS#12 store holds no certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            manager_.loadAndValidate(c.path, c.password);
            // Reached only if the load returned; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "loaded";
        } catch (const Failure& e) {
            // Checked in both directions: a store that opens but lacks a usable first entry must
            // not be reported as an IoFailure.
            EXPECT_EQ(dynamic_cast<const IoFailure*>(&e) != nullptr, c.kind == Kind::Io);
            // rfind() from position 0 is a prefix test, so a message may carry further detail
            // after the expected text.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
    EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace orv
