#pragma once

#include "crypto/Certificate.hpp"
#include "crypto/PrivateKey.hpp"
#include "support/Clock.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog {
class logger;
}  // namespace spdlog

namespace orv {

// Signs a SHA-256 digest into a detached CMS SignedData with the key of a PKCS#12 file.
class OrvLocalCryptoSigner {
  public:
    // The names are for display and may be fallback texts, while certificateSubject is the full
    // subject they were taken from.
    struct SigningResult {
        std::string signatureBase64;
        std::string organization;
        std::string commonName;
        std::string certificateSubject;
    };

    explicit OrvLocalCryptoSigner(Clock clock = systemClock());

    // Takes the finished 32-byte digest, not the document, and throws InvalidArgumentFailure for
    // any other length.
    SigningResult signHash(std::span<const std::uint8_t> digestValue,
                           std::span<const std::uint8_t> pfxBytes,
                           const std::string& pfxPassword) const;

  private:
    std::vector<std::uint8_t> signWithCMS(std::span<const std::uint8_t> digestValue,
                                          std::optional<PrivateKey> privateKey,
                                          const Certificate& signerCert,
                                          std::span<const Certificate> certChain) const;
    static std::string extractDN(std::string_view dn, std::string_view field);

    std::shared_ptr<spdlog::logger> log_;
    Clock clock_;
};

}  // namespace orv
