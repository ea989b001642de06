#pragma once

#include "crypto/OpenSslHandles.hpp"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orv {

// An X.509 certificate together with the exact bytes it was read from.
class Certificate {
  public:
    // Throws orv::IoFailure with OpenSSL's reason when the bytes are no certificate.
    static Certificate fromDer(std::span<const std::uint8_t> der);

    Certificate(const Certificate& other);
    Certificate& operator=(const Certificate& other);
    Certificate(Certificate&&) noexcept = default;
    Certificate& operator=(Certificate&&) noexcept = default;
    ~Certificate() = default;

    const X509& x509() const { return *x509_; }
    // The bytes as they stood where the certificate was read from.
    std::span<const std::uint8_t> encoding() const { return encoding_; }

    // Subject and issuer in RFC 2253 form.
    std::string subject() const;
    std::string issuer() const;
    // The serial number in upper-case hexadecimal without leading zeros, "-" before a negative.
    std::string serialHex() const;
    std::chrono::system_clock::time_point notAfter() const;

    // The DER of the issuer name as encoded in the certificate, and of the serial number.
    std::vector<std::uint8_t> issuerDer() const;
    std::vector<std::uint8_t> serialNumberDer() const;

    bool isSelfIssued() const;
    bool isIssuedBy(const Certificate& issuer) const;

  private:
    Certificate(X509Ptr x509, std::vector<std::uint8_t> encoding);

    X509Ptr x509_;
    std::vector<std::uint8_t> encoding_;
};

}  // namespace orv
