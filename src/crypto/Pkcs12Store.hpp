#pragma once

#include "crypto/Certificate.hpp"
#include "crypto/OpenSslHandles.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orv {

// A PKCS#12 store read at the level of its SafeBags, its entries in the order in which they
// stand in the file. Opening verifies the MAC and decrypts the certificates; private keys are
// decrypted only on request.
//
// Entries: every private key (paired with its certificate by localKeyId, the chain completed
// by issuer names), every secret key, and every certificate that belongs to no key's chain.
// An entry stands where the first of its bags (the key's or its certificate's) stands.
class Pkcs12Store {
  public:
    enum class EntryKind { PrivateKey, SecretKey, Certificate };

    struct Entry {
        EntryKind kind;
        // A private key's own certificate first, then its issuers; a certificate entry's
        // certificate; empty for a secret key or a key whose certificate is missing.
        std::vector<Certificate> chain;
    };

    // The password's characters are converted for each protection scheme as PKCS#12 and that
    // scheme prescribe. An empty password is tried as the two-byte terminator and as no bytes
    // at all. Throws orv::IoFailure when the bytes are no store or the password does not open
    // it (wrong password, damaged data).
    static Pkcs12Store open(std::span<const std::uint8_t> bytes, std::string password);

    Pkcs12Store(Pkcs12Store&&) noexcept;
    Pkcs12Store& operator=(Pkcs12Store&&) noexcept;
    ~Pkcs12Store();

    const std::vector<Entry>& entries() const { return entries_; }

    // Decrypts the private key of entry `index` with the store's password. Throws orv::Failure
    // with OpenSSL's reason when the key does not open, or when the entry holds no private key.
    EvpPkeyPtr unlockPrivateKey(std::size_t index) const;

  private:
    struct PasswordForm {
        const char* text;
        int length;
    };

    Pkcs12Store(Pkcs12Ptr p12, std::string password);
    // The encodings of the password to try, the one that opened the MAC first.
    std::vector<PasswordForm> passwordForms() const;
    void verifyMac();
    void decryptSafes();
    void listEntries();

    Pkcs12Ptr p12_;
    std::string password_;
    bool emptyAsNoBytes_ = false;  // which form of an empty password the MAC matched
    std::vector<SafeBagStackPtr> safes_;
    std::vector<Entry> entries_;
    std::vector<const PKCS12_SAFEBAG*> keyBagOfEntry_;  // parallel to entries_
};

}  // namespace orv
