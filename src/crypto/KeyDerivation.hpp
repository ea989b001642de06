#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orv {

// The hash functions that PKCS#12 stores name for their MACs and key derivations.
enum class Digest { Sha1, Sha224, Sha256, Sha384, Sha512 };

// The digest an AlgorithmIdentifier names by the content octets of its OBJECT IDENTIFIER:
// the digest itself (as a MAC names it) or its HMAC (as a PBKDF2 pseudo-random function does).
std::optional<Digest> digestOfOid(std::span<const std::uint8_t> oid);
std::optional<Digest> hmacDigestOfOid(std::span<const std::uint8_t> oid);
std::size_t digestSize(Digest digest);

std::vector<std::uint8_t> hmac(Digest digest, std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> data);

// PBKDF2 (RFC 8018) with HMAC of `digest`; `iterations` is at least 1.
std::vector<std::uint8_t> pbkdf2Hmac(Digest digest, std::span<const std::uint8_t> password,
                                     std::span<const std::uint8_t> salt, std::uint64_t iterations,
                                     std::size_t length);

// The PKCS#12 key derivation (RFC 7292 appendix B.2) of `length` octets for the purpose `id`
// (1 key, 2 IV, 3 MAC key), from the password already in its BMPString form.
std::vector<std::uint8_t> pkcs12Kdf(Digest digest, std::span<const std::uint8_t> bmpPassword,
                                    std::span<const std::uint8_t> salt, std::uint64_t iterations,
                                    std::uint8_t id, std::size_t length);

// A password's characters as PKCS#12 hands them to its key derivation: UTF-16 big-endian with
// the two-octet terminator; text that is no UTF-8 is taken one octet per character. Nothing
// for a character beyond U+10FFFF, which UTF-16 cannot hold.
std::optional<std::vector<std::uint8_t>> bmpPassword(std::string_view password);

}  // namespace orv
