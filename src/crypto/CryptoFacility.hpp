#pragma once

namespace orv {

// The cryptography library made ready for the process: OpenSSL's default and legacy
// providers, both loaded explicitly (loading one switches the implicit default off), so that
// PKCS#12 files protected with older schemes such as RC2-40 open as well as AES-256 ones.
class CryptoFacility {
  public:
    // Loads the providers on the first call; later calls do nothing. Returns whether the legacy
    // provider is there. Without it the service still runs, logs one warning, and stores
    // protected with RC2 (or another legacy cipher) fail to open with OpenSSL's reason.
    // Throws orv::Failure when not even the default provider loads.
    static bool makeReady();
};

}  // namespace orv
