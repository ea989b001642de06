/*
 * Wraps one OpenSSL digest context: the constructor starts it, update feeds it and finish closes
 * it. finish does not start the digest again, so one object serves one message. A call that does
 * not report success becomes a Failure built through withOpenSslErrors.
 */
#include "crypto/Sha256.hpp"

#include "crypto/OpenSslError.hpp"
#include "crypto/OpenSslHandles.hpp"
#include "support/Failure.hpp"

namespace orv {

namespace {

// Fetched once: an implicit fetch on every digest would take the library's shared lock.
const EVP_MD* sha256Algorithm() {
    // A failed fetch is kept as well: the pointer stays null and every later constructor throws.
    static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched;
}

}  // namespace

struct Sha256::Context {
    EvpMdCtxPtr digest{EVP_MD_CTX_new()};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    if (!context_->digest || sha256Algorithm() == nullptr ||
        EVP_DigestInit_ex2(context_->digest.get(), sha256Algorithm(), nullptr) != 1) {
        throw Failure(withOpenSslErrors("SHA-256 is not available"));
    }
}

Sha256::~Sha256() = default;

Sha256& Sha256::update(std::span<const std::uint8_t> bytes) {
    if (EVP_DigestUpdate(context_->digest.get(), bytes.data(), bytes.size()) != 1) {
        throw Failure(withOpenSslErrors("SHA-256 failed"));
    }
    return *this;
}

Sha256::Digest Sha256::finish() {
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->digest.get(), digest.data(), &length) != 1 ||
        length != digest.size()) {
        throw Failure(withOpenSslErrors("SHA-256 failed"));
    }
    return digest;
}

}  // namespace orv
