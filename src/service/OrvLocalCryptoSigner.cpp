#include "service/OrvLocalCryptoSigner.hpp"

#include "crypto/CmsSignedData.hpp"
#include "crypto/DistinguishedName.hpp"
#include "crypto/Pkcs12Store.hpp"
#include "crypto/RsaSignature.hpp"
#include "support/Base64.hpp"
#include "support/Failure.hpp"
#include "support/Logging.hpp"

#include <cctype>

namespace orv {
namespace {

// Signs, with SHA256withRSA, everything written into its buffer.
class ContentSigner {
  public:
    ContentSigner(std::optional<PrivateKey> privateKey, spdlog::logger& log)
        : privateKey_(std::move(privateKey)), log_(log) {}

    std::vector<std::uint8_t> getAlgorithmIdentifier() const { return sha256WithRsaAlgorithm(); }

    void write(std::span<const std::uint8_t> bytes) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    }

    std::vector<std::uint8_t> getSignature() {
        try {
            if (buffer_.empty()) {
                throw Failure("Nothing was written to sign");
            }
            log_.info("SignedAttributes: {} bytes, first=0x{:02X}", buffer_.size(),
                      buffer_.front());
            if (!privateKey_) {
                throw Failure("No private key");
            }
            auto signature = signRsaSha256(*privateKey_, buffer_);
            log_.info("RSA signature: {} bytes", signature.size());
            return signature;
        } catch (...) {
            throw Failure("RSA signing failed", std::current_exception());
        }
    }

  private:
    std::optional<PrivateKey> privateKey_;
    std::vector<std::uint8_t> buffer_;
    spdlog::logger& log_;
};

}  // namespace

OrvLocalCryptoSigner::OrvLocalCryptoSigner(Clock clock)
    : log_(componentLogger("OrvLocalCryptoSigner")), clock_(std::move(clock)) {}

OrvLocalCryptoSigner::SigningResult OrvLocalCryptoSigner::signHash(
    std::span<const std::uint8_t> digestValue, std::span<const std::uint8_t> pfxBytes,
    const std::string& pfxPassword) const {
    if (digestValue.size() != 32) {
        throw InvalidArgumentFailure("Hash must be 32 bytes (SHA-256), got " +
                                     std::to_string(digestValue.size()));
    }
    const auto store = Pkcs12Store::open(pfxBytes, pfxPassword);
    if (store.entryKinds().empty()) {
        throw Failure(std::nullopt);
    }
    const auto kind = store.entryKinds().front();
    if (kind == Pkcs12Store::EntryKind::SecretKey) {
        throw Failure("The first entry of the PKCS#12 store holds a secret key, not a private key");
    }
    std::optional<PrivateKey> privateKey;
    if (kind == Pkcs12Store::EntryKind::PrivateKey) {
        privateKey = store.unlockPrivateKey(0);
    }
    const auto chain = store.chainOf(0);
    if (kind == Pkcs12Store::EntryKind::Certificate && store.holdsUnpairedPrivateKey()) {
        throw Failure(
            "The PKCS#12 store's private key is paired with no certificate: no localKeyId "
            "names one and no certificate holds its public key");
    }
    // A certificate alone, or a key without its certificate, has no chain to sign with.
    if (kind != Pkcs12Store::EntryKind::PrivateKey || chain.empty()) {
        throw Failure(std::nullopt);
    }
    const Certificate& signerCert = chain.front();
    // A signature by another key would never verify under the certificate: refuse it here.
    if (privateKey->isRsa() && !privateKey->matches(signerCert)) {
        throw Failure("The private key of the PKCS#12 store does not belong to its certificate");
    }
    const std::string certificateSubject = signerCert.subject();
    std::string organization = extractDN(certificateSubject, "O");
    std::string commonName = extractDN(certificateSubject, "CN");
    log_->info("Certificate loaded \u2014 CN={}, O={}, chain={}", commonName, organization,
               chain.size());
    const auto cms = signWithCMS(digestValue, std::move(privateKey), signerCert, chain);
    return SigningResult{encodeBase64(cms), std::move(organization), std::move(commonName),
                         certificateSubject};
}

std::vector<std::uint8_t> OrvLocalCryptoSigner::signWithCMS(
    std::span<const std::uint8_t> digestValue, std::optional<PrivateKey> privateKey,
    const Certificate& signerCert, std::span<const Certificate> certChain) const {
    ContentSigner contentSigner(std::move(privateKey), *log_);
    const auto signatureAlgorithm = contentSigner.getAlgorithmIdentifier();
    const auto signingTime = clock_();
    const auto signedAttributes = encodeSignedAttributes(digestValue, signingTime);
    contentSigner.write(signedAttributes);
    const auto signature = contentSigner.getSignature();
    auto cms = encodeDetachedSignedData(signedAttributes, signatureAlgorithm, signature, signerCert,
                                        certChain);
    log_->info("CMS SignedData: {} bytes", cms.size());
    return cms;
}

// The upper-case copy only selects the fallback, so "o" and "O" both give "Unknown Organization"
// and other fields give "Unknown". The lookup gets the field as it was passed.
std::string OrvLocalCryptoSigner::extractDN(std::string_view dn, std::string_view field) {
    std::string upper(field);
    for (auto& c : upper) {
        // toupper is undefined for negative values, which a plain char may hold, hence the cast.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return findDnField(dn, field).value_or(upper == "O" ? "Unknown Organization" : "Unknown");
}

}  // namespace orv
