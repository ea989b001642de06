/*
 * Signs data in one call: it checks the key's type, sets up a SHA-256 signing context with PKCS#1
 * v1.5 padding, asks for the size and signs into a buffer of that size.
 */
#include "crypto/RsaSignature.hpp"

#include "crypto/OpenSslError.hpp"
#include "crypto/OpenSslHandles.hpp"
#include "support/Failure.hpp"

#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace orv {

std::vector<std::uint8_t> signRsaSha256(EVP_PKEY& key, std::span<const std::uint8_t> data) {
    // RSA-PSS keys have a type of their own and are refused here too.
    if (EVP_PKEY_get_base_id(&key) != EVP_PKEY_RSA) {
        throw Failure("The private key is not an RSA key");
    }
    EvpMdCtxPtr context(EVP_MD_CTX_new());
    EVP_PKEY_CTX* keyContext = nullptr;  // owned by `context`
    std::size_t length = 0;
    if (!context ||
        EVP_DigestSignInit_ex(context.get(), &keyContext, "SHA256", nullptr, nullptr, &key,
                              nullptr) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, data.data(), data.size()) != 1) {
        throw Failure(withOpenSslErrors("RSA signature failed"));
    }
    // The first EVP_DigestSign only reported an upper bound; the second sets the true length, to
    // which the buffer is cut.
    std::vector<std::uint8_t> signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, data.data(), data.size()) != 1) {
        throw Failure(withOpenSslErrors("RSA signature failed"));
    }
    signature.resize(length);
    return signature;
}

}  // namespace orv
