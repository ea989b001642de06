/*
 * Checks that CryptoFacility makes the OpenSSL providers ready and how it behaves when one is
 * missing. Providers are state of the whole process, so the normal case counts them before and
 * after a second call, and the failing case runs in a child process that can be given a different
 * environment.
 */
#include "crypto/CryptoFacility.hpp"

#include "helpers/LogCapture.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdlib>

namespace orv {
namespace {

// OpenSSL calls the lambda once for each provider; returning 1 keeps the walk going, while 0 would
// stop it early.
int loadedProviders() {
    int count = 0;
    OSSL_PROVIDER_do_all(
        nullptr,
        [](OSSL_PROVIDER*, void* counter) {
            ++*static_cast<int*>(counter);
            return 1;
        },
        &count);
    return count;
}

TEST(CryptoFacility, LoadsDefaultAndLegacyProvidersOnce) {
    ASSERT_TRUE(CryptoFacility::makeReady());
    EXPECT_TRUE(OSSL_PROVIDER_available(nullptr, "default"));
    EXPECT_TRUE(OSSL_PROVIDER_available(nullptr, "legacy"));
    const int providers = loadedProviders();

    EXPECT_TRUE(CryptoFacility::makeReady());
    // An equal count shows that the second call loaded nothing again.
    EXPECT_EQ(loadedProviders(), providers);

    // Both kinds of algorithm are reachable: the legacy cipher of old PKCS#12 files and the
    // default provider's SHA-256.
    for (const char* cipher : {"RC2-40-CBC", "DES-EDE3-CBC", "AES-256-CBC"}) {
        EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, cipher, nullptr);
        EXPECT_NE(fetched, nullptr) << cipher;
        EVP_CIPHER_free(fetched);
    }
    EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EXPECT_NE(sha256, nullptr);
    EVP_MD_free(sha256);
}

TEST(CryptoFacilityDeathTest, RunsOnWithAWarningWhenTheLegacyProviderIsMissing) {
    // In this style the child runs the test program anew, so it does not inherit providers that an
    // earlier test has loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The module path must be set before makeReady looks for the legacy provider. The child exits
    // with 0 only if makeReady returned false, exactly one warning was logged and SHA-256 still
    // works.
    EXPECT_EXIT(
        {
            ::setenv("OPENSSL_MODULES", "/nonexistent", 1);
            test::LogCapture capture;
            const bool legacy = CryptoFacility::makeReady();
            const auto lines = capture.lines();
            const bool warned =
                lines.size() == 1 && lines[0].level == spdlog::level::warn &&
                lines[0].message.find("legacy ciphers will not open") != std::string::npos;
            const bool defaultWorks = EVP_MD_fetch(nullptr, "SHA256", nullptr) != nullptr;
            std::exit(!legacy && warned && defaultWorks ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orv
