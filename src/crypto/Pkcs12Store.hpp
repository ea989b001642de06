#pragma once

#include "crypto/Certificate.hpp"
#include "crypto/PrivateKey.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orv {

// A PKCS#12 store read at the level of its SafeBags, its entries in the order in which they
// stand in the file. Opening verifies the MAC and decrypts the certificates; private keys are
// decrypted only on request (or, for a store whose one key carries no localKeyId that names
// a certificate, to find the certificate whose public key it is).
//
// Entries: every private key (paired with its certificate by localKeyId, the chain completed
// by issuer names), every secret key, and every certificate that belongs to no key's chain.
// An entry stands where the first of its bags (the key's or its certificate's) stands.
//
// Opening costs time and memory in proportion to the store's size: the key derivations of one
// opening are bounded in total, and only the chain asked for is built.
class Pkcs12Store {
  public:
    enum class EntryKind { PrivateKey, SecretKey, Certificate };

    // The password's characters are converted for each protection scheme as PKCS#12 and that
    // scheme prescribe. An empty password is tried as the two-byte terminator and as no bytes
    // at all. Throws orv::IoFailure when the bytes are no store, the password does not open
    // it (wrong password, damaged data) or it asks for more key-derivation work than allowed.
    static Pkcs12Store open(std::span<const std::uint8_t> bytes, std::string password);

    Pkcs12Store(Pkcs12Store&&) noexcept;
    Pkcs12Store& operator=(Pkcs12Store&&) noexcept;
    ~Pkcs12Store();

    const std::vector<EntryKind>& entryKinds() const { return kinds_; }

    // Entry `index`'s certificates: a private key's own certificate first, then its issuers;
    // a certificate entry's certificate; empty for a secret key or a key whose certificate is
    // missing. Throws orv::IoFailure when one of them cannot be read.
    std::vector<Certificate> chainOf(std::size_t index) const;

    // Whether the store holds a private key that is paired with no certificate.
    bool holdsUnpairedPrivateKey() const;

    // Decrypts the private key of entry `index` with the store's password. Throws orv::Failure
    // when the key does not open or cannot be read, or when the entry holds no private key.
    PrivateKey unlockPrivateKey(std::size_t index) const;

  private:
    struct Bag;
    struct CertificateSlot;
    struct Entry;

    explicit Pkcs12Store(std::span<const std::uint8_t> bytes, std::string password);
    void verifyMac(std::span<const std::uint8_t> authSafe, std::span<const std::uint8_t> macData);
    void readSafes(std::span<const std::uint8_t> authSafe);
    void collectBags(std::span<const std::uint8_t> safeContents, int depth);
    void listEntries();
    std::optional<std::size_t> certificateOfLoneKey(std::size_t keyBag) const;
    std::vector<std::size_t> chainIndexes(std::size_t ownCertificate) const;

    // The PKCS#12 key-derivation forms of the password to try, the one that opened the MAC
    // first.
    std::vector<std::vector<std::uint8_t>> passwordForms() const;
    // The plaintext of `ciphertext` under the password-based scheme `algorithm`, accepted by
    // `accept`; nothing when no form of the password opens it.
    template <class Accept>
    std::optional<std::vector<std::uint8_t>> decrypt(std::span<const std::uint8_t> algorithm,
                                                     std::span<const std::uint8_t> ciphertext,
                                                     Accept accept) const;
    void spend(std::uint64_t work) const;
    PrivateKey readKeyBag(const Bag& bag) const;

    std::vector<std::uint8_t> file_;
    std::string password_;
    bool emptyAsNoBytes_ = false;  // which form of an empty password the MAC matched
    mutable std::uint64_t work_ = 0;
    std::vector<std::vector<std::uint8_t>> plaintexts_;  // decrypted safes, which bags point into
    std::vector<Bag> bags_;
    std::vector<CertificateSlot> certificates_;
    std::vector<std::optional<std::size_t>> issuerOf_;  // parallel to certificates_
    std::vector<Entry> entries_;
    std::vector<EntryKind> kinds_;  // parallel to entries_
};

}  // namespace orv
