#pragma once

#include "crypto/Certificate.hpp"

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace orv {

// The pieces of a detached CMS SignedData (RFC 5652) with one signer, SHA-256 and RSA.

// AlgorithmIdentifier sha256WithRSAEncryption with NULL parameters.
std::vector<std::uint8_t> sha256WithRsaAlgorithm();

// The DER SET OF the signed attributes, in DER order: contentType id-data, signingTime (UTC to
// the second; UTCTime for 1950 to 2049, GeneralizedTime otherwise), CMSAlgorithmProtection
// (SHA-256 with sha256WithRSAEncryption) and messageDigest holding `digest` unchanged. These
// are the bytes the signer signs.
std::vector<std::uint8_t> encodeSignedAttributes(std::span<const std::uint8_t> digest,
                                                 std::chrono::system_clock::time_point signingTime);

// ContentInfo holding the SignedData, with indefinite lengths at its outer levels and around
// the certificates (each with the encoding it came with, in list order) and DER within the
// SignerInfo, whose sid is the signer's issuer (as encoded in its certificate) and serial.
std::vector<std::uint8_t> encodeDetachedSignedData(std::span<const std::uint8_t> signedAttributes,
                                                   std::span<const std::uint8_t> signatureAlgorithm,
                                                   std::span<const std::uint8_t> signature,
                                                   const Certificate& signer,
                                                   std::span<const Certificate> certificates);

}  // namespace orv
