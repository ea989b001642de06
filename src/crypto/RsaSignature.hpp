#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <span>
#include <vector>

namespace orv {

// RSASSA-PKCS1-v1_5 with SHA-256 over `data`. Throws orv::Failure when the key is not an RSA
// key or OpenSSL cannot sign (with OpenSSL's reason).
std::vector<std::uint8_t> signRsaSha256(EVP_PKEY& key, std::span<const std::uint8_t> data);

}  // namespace orv
