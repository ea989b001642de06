/*
 * Loads OpenSSL's providers once per process, through a function-local static that makeReady
 * creates on its first call. The default provider is required, while a missing legacy one costs a
 * warning and a false result.
 */
#include "crypto/CryptoFacility.hpp"

#include "crypto/OpenSslError.hpp"
#include "support/Failure.hpp"
#include "support/Logging.hpp"

#include <openssl/err.h>
#include <openssl/provider.h>

namespace orv {
namespace {

// Holds the loaded providers for the rest of the process; they are unloaded only when static
// objects are destroyed at exit, before OpenSSL's own clean-up runs.
class LoadedProviders {
  public:
    LoadedProviders() {
        defaultProvider_ = OSSL_PROVIDER_load(nullptr, "default");
        if (defaultProvider_ == nullptr) {
            // Throwing leaves the static in makeReady uninitialised, so a later call tries the
            // load again.
            throw Failure(withOpenSslErrors("Cannot load the default cryptography provider"));
        }
        legacyProvider_ = OSSL_PROVIDER_load(nullptr, "legacy");
        if (legacyProvider_ == nullptr) {
            componentLogger("CryptoFacility")
                ->warn("{}; PKCS#12 files protected with RC2 or other legacy ciphers will not open",
                       withOpenSslErrors("Legacy cryptography provider not available"));
        }
    }
    ~LoadedProviders() {
        // Unloads in reverse order of loading. The default provider needs no null check, since the
        // constructor throws without it.
        if (legacyProvider_ != nullptr) {
            OSSL_PROVIDER_unload(legacyProvider_);
        }
        OSSL_PROVIDER_unload(defaultProvider_);
    }
    LoadedProviders(const LoadedProviders&) = delete;
    LoadedProviders& operator=(const LoadedProviders&) = delete;

    bool legacyLoaded() const { return legacyProvider_ != nullptr; }

  private:
    OSSL_PROVIDER* defaultProvider_ = nullptr;
    OSSL_PROVIDER* legacyProvider_ = nullptr;
};

}  // namespace

bool CryptoFacility::makeReady() {
    // The language runs this initialisation once even when threads arrive together; the others
    // wait for it.
    static const LoadedProviders providers;
    return providers.legacyLoaded();
}

}  // namespace orv
