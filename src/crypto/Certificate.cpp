#include "crypto/Certificate.hpp"

#include "crypto/DistinguishedName.hpp"
#include "crypto/OpenSslError.hpp"
#include "support/Failure.hpp"

#include <openssl/asn1.h>

#include <climits>
#include <ctime>

namespace orv {
namespace {

X509Ptr upRef(const X509& x509) {
    auto* shared = const_cast<X509*>(&x509);
    X509_up_ref(shared);
    return X509Ptr(shared);
}

}  // namespace

Certificate Certificate::fromDer(std::span<const std::uint8_t> der) {
    if (der.size() > INT_MAX) {
        throw IoFailure("Certificate too large");
    }
    const unsigned char* in = der.data();
    X509Ptr x509(d2i_X509(nullptr, &in, static_cast<long>(der.size())));
    if (!x509) {
        throw IoFailure(withOpenSslErrors("Cannot read certificate"));
    }
    return Certificate(std::move(x509), {der.begin(), der.end()});
}

Certificate::Certificate(X509Ptr x509, std::vector<std::uint8_t> encoding)
    : x509_(std::move(x509)), encoding_(std::move(encoding)) {}

// The X509 object is never changed after parsing, so copies share it.
Certificate::Certificate(const Certificate& other)
    : x509_(upRef(*other.x509_)), encoding_(other.encoding_) {}

Certificate& Certificate::operator=(const Certificate& other) {
    if (this != &other) {
        x509_ = upRef(*other.x509_);
        encoding_ = other.encoding_;
    }
    return *this;
}

std::string Certificate::subject() const {
    return formatRfc2253(*X509_get_subject_name(x509_.get()));
}

std::string Certificate::issuer() const {
    return formatRfc2253(*X509_get_issuer_name(x509_.get()));
}

std::string Certificate::serialHex() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const ASN1_INTEGER& serial = *X509_get0_serialNumber(x509_.get());
    const unsigned char* magnitude = ASN1_STRING_get0_data(&serial);
    std::string digits;
    for (int i = 0; i < ASN1_STRING_length(&serial); ++i) {
        for (const unsigned nibble : {unsigned{magnitude[i]} >> 4, unsigned{magnitude[i]} & 15u}) {
            if (!digits.empty() || nibble != 0) {
                digits += kDigits[nibble];
            }
        }
    }
    if (digits.empty()) {
        return "0";
    }
    return ASN1_STRING_type(&serial) == V_ASN1_NEG_INTEGER ? "-" + digits : digits;
}

std::chrono::system_clock::time_point Certificate::notAfter() const {
    std::tm utc{};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(x509_.get()), &utc) != 1) {
        throw IoFailure(withOpenSslErrors("Cannot read the certificate's notAfter"));
    }
    using namespace std::chrono;
    const sys_days date = year{utc.tm_year + 1900} / month{static_cast<unsigned>(utc.tm_mon + 1)} /
                          day{static_cast<unsigned>(utc.tm_mday)};
    return date + hours{utc.tm_hour} + minutes{utc.tm_min} + seconds{utc.tm_sec};
}

std::vector<std::uint8_t> Certificate::issuerDer() const {
    // A parsed name keeps the encoding it was read from, so this is the certificate's own.
    return toDer(*X509_get_issuer_name(x509_.get()), i2d_X509_NAME);
}

std::vector<std::uint8_t> Certificate::serialNumberDer() const {
    return toDer(*X509_get0_serialNumber(x509_.get()), i2d_ASN1_INTEGER);
}

bool Certificate::isSelfIssued() const {
    return X509_NAME_cmp(X509_get_subject_name(x509_.get()), X509_get_issuer_name(x509_.get())) ==
           0;
}

bool Certificate::isIssuedBy(const Certificate& issuer) const {
    return X509_NAME_cmp(X509_get_subject_name(issuer.x509_.get()),
                         X509_get_issuer_name(x509_.get())) == 0;
}

}  // namespace orv
