/*
 * Holds the subject, issuer, serial and expiry date of a certificate as plain values, and derives
 * the display names from the subject on request.
 */
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace orv {

// Immutable summary of the signer certificate.
class CertInfo {
  public:
    CertInfo(std::string subject, std::string issuer, std::string serial,
             std::chrono::year_month_day validUntil);

    // The three string getters return references into this object, so they must not outlive it.
    const std::string& subject() const { return subject_; }
    const std::string& issuer() const { return issuer_; }
    const std::string& serial() const { return serial_; }
    std::chrono::year_month_day validUntil() const { return validUntil_; }

    // First CN / O of the subject, "Unknown" when absent.
    std::string getCommonName() const;
    std::string getOrganization() const;

    // Compares all four fields, with the names compared as raw text.
    bool operator==(const CertInfo&) const = default;

  private:
    static std::string extractDN(std::string_view dn, std::string_view field);

    std::string subject_;
    std::string issuer_;
    std::string serial_;
    std::chrono::year_month_day validUntil_;
};

}  // namespace orv
