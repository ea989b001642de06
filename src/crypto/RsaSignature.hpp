#pragma once

#include "crypto/PrivateKey.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace orv {

// RSASSA-PKCS1-v1_5 with SHA-256 over `data`. Throws orv::Failure when the key is not an RSA
// key or the signature cannot be made.
std::vector<std::uint8_t> signRsaSha256(const PrivateKey& key, std::span<const std::uint8_t> data);

}  // namespace orv
