#pragma once

#include "crypto/Certificate.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace orv {

// A private key read from its PKCS#8 PrivateKeyInfo. RSA keys are read whole and can sign;
// a key of any other algorithm is only recognised as such.
class PrivateKey {
  public:
    // Throws orv::Failure when the bytes are no PrivateKeyInfo or hold an unreadable RSA key.
    static PrivateKey fromPkcs8(std::span<const std::uint8_t> der);

    PrivateKey(PrivateKey&&) noexcept;
    PrivateKey& operator=(PrivateKey&&) noexcept;
    ~PrivateKey();

    bool isRsa() const { return rsa_ != nullptr; }
    // Whether the certificate's public key is this key's public half (an RSA key only).
    bool matches(const Certificate& certificate) const;

    // RSASSA-PKCS1-v1_5 over the SHA-256 `digest`, with blinding; as many octets as the
    // modulus. Throws orv::Failure for a key that is not an RSA key or that cannot sign.
    std::vector<std::uint8_t> signSha256Digest(std::span<const std::uint8_t, 32> digest) const;

  private:
    struct Rsa;
    explicit PrivateKey(std::unique_ptr<Rsa> rsa);

    std::unique_ptr<Rsa> rsa_;
};

}  // namespace orv
