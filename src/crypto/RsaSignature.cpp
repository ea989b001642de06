/*
 * Hashes the data with Nettle's SHA-256 in one pass and has the key sign the 32-byte digest; a key
 * that is not RSA is refused before any hashing.
 */
#include "crypto/RsaSignature.hpp"

#include "support/Failure.hpp"

#include <nettle/sha2.h>

#include <array>

namespace orv {

std::vector<std::uint8_t> signRsaSha256(const PrivateKey& key, std::span<const std::uint8_t> data) {
    if (!key.isRsa()) {
        throw Failure("The private key is not an RSA key");
    }
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, data.size(), data.data());
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&context, digest.size(), digest.data());
    return key.signSha256Digest(digest);
}

}  // namespace orv
