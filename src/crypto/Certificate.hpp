#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orv {

// An X.509 certificate read from its own DER element, which it keeps byte for byte. Reading
// takes what signing and the certificate summary need: serial number, names, notAfter and the
// subject public key.
class Certificate {
  public:
    // The certificate is the first element of `der`; octets after it are not part of it.
    // Throws orv::IoFailure when the bytes are no certificate.
    static Certificate fromDer(std::span<const std::uint8_t> der);

    // The certificate's own DER element.
    std::span<const std::uint8_t> encoding() const { return encoding_; }

    // Subject and issuer in RFC 2253 form.
    std::string subject() const;
    std::string issuer() const;
    // The serial number in upper-case hexadecimal without leading zeros, "-" before a negative.
    std::string serialHex() const;
    // To the second, over the whole range a certificate can hold (years 0 to 9999).
    std::chrono::sys_seconds notAfter() const { return notAfter_; }

    // The DER of the issuer name and of the subject name as encoded in the certificate, and
    // of the serial number.
    std::span<const std::uint8_t> issuerDer() const { return slice(issuer_); }
    std::span<const std::uint8_t> subjectDer() const { return slice(subject_); }
    std::span<const std::uint8_t> serialNumberDer() const { return slice(serial_); }
    // The SubjectPublicKeyInfo as encoded in the certificate.
    std::span<const std::uint8_t> publicKeyInfoDer() const { return slice(publicKeyInfo_); }

    // By the names' encodings.
    bool isSelfIssued() const;

  private:
    struct Slice {
        std::size_t offset = 0;
        std::size_t size = 0;
    };

    explicit Certificate(std::vector<std::uint8_t> encoding);
    std::span<const std::uint8_t> slice(Slice s) const {
        return std::span(encoding_).subspan(s.offset, s.size);
    }
    Slice sliceOf(std::span<const std::uint8_t> part) const;

    std::vector<std::uint8_t> encoding_;
    Slice serial_, issuer_, subject_, publicKeyInfo_;
    std::chrono::sys_seconds notAfter_{};
};

}  // namespace orv
