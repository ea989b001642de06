/*
 * Builds the certificate summary and looks up CN and O in the subject through findDnField each
 * time they are asked for.
 */
#include "service/CertInfo.hpp"

#include "crypto/DistinguishedName.hpp"

namespace orv {

CertInfo::CertInfo(std::string subject, std::string issuer, std::string serial,
                   std::chrono::year_month_day validUntil)
    : subject_(std::move(subject)),
      issuer_(std::move(issuer)),
      serial_(std::move(serial)),
      validUntil_(validUntil) {}

std::string CertInfo::getCommonName() const {
    return extractDN(subject_, "CN");
}

std::string CertInfo::getOrganization() const {
    return extractDN(subject_, "O");
}

// Any field the name lacks comes back as "Unknown", so callers get no sign of absence other than
// that text.
std::string CertInfo::extractDN(std::string_view dn, std::string_view field) {
    return findDnField(dn, field).value_or("Unknown");
}

}  // namespace orv
