#include "crypto/CryptoFacility.hpp"

#include "crypto/OpenSslError.hpp"
#include "support/Failure.hpp"
#include "support/Logging.hpp"

#include <openssl/err.h>
#include <openssl/provider.h>

namespace orv {
namespace {

// The providers stay loaded until the process ends: nothing unloads them.
bool loadProviders() {
    if (OSSL_PROVIDER_load(nullptr, "default") == nullptr) {
        throw Failure(withOpenSslErrors("Cannot load the default cryptography provider"));
    }
    if (OSSL_PROVIDER_load(nullptr, "legacy") == nullptr) {
        componentLogger("CryptoFacility")
            ->warn("{}; PKCS#12 files protected with RC2 or other legacy ciphers will not open",
                   withOpenSslErrors("Legacy cryptography provider not available"));
        return false;
    }
    return true;
}

}  // namespace

bool CryptoFacility::makeReady() {
    static const bool legacyLoaded = loadProviders();
    return legacyLoaded;
}

}  // namespace orv
