#pragma once

// Certificate material made at test time through the OpenSSL API, for the tests of programs
// that link OpenSSL (crypto and everything above it). Names, serials, dates and the bag layout
// of PKCS#12 files are under the test's control.

#include "crypto/OpenSslHandles.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

EvpPkeyPtr makeRsaKey(int bits = 2048);
EvpPkeyPtr makeEcKey();

struct NameAttribute {
    std::string type;   // a short name such as "CN" or a dotted object identifier
    std::string value;  // the content octets for the ASN.1 type below
    int asn1Type = V_ASN1_UTF8STRING;
    bool sameRdnAsPrevious = false;  // makes a multi-valued RDN
};
using Name = std::vector<NameAttribute>;  // in encoded order

// UTF-8 attributes in encoded order, e.g. {{"C","IN"},{"O","Acme"},{"CN","Jane"}}.
Name utf8Name(const std::vector<std::pair<std::string, std::string>>& attributes);

struct CertificateRecipe {
    Name subject;
    std::string serialHex = "1001";  // BN_hex2bn form, "-" allowed
    std::string notBefore = "20240101000000Z";
    std::string notAfter = "20340101000000Z";
    bool ca = false;
};

// Signed with SHA-256 by `issuerKey`; `issuer` names the issuing certificate (nothing: the
// certificate is self-signed and must be given its own key as `issuerKey`).
X509Ptr makeCertificate(const CertificateRecipe& recipe, EVP_PKEY& subjectKey, EVP_PKEY& issuerKey,
                        const X509* issuer = nullptr);

std::vector<std::uint8_t> derOf(const X509& certificate);
void writePem(const std::filesystem::path& path, const X509& certificate);
void writeKeyPem(const std::filesystem::path& path, EVP_PKEY& key);

// A password as OpenSSL takes it: nothing means the empty password as no bytes at all, ""
// the empty password as the two-byte terminator.
using Password = std::optional<std::string>;

// A PKCS#12 file as OpenSSL lays it out (an encrypted safe of certificates, the signer's with a
// localKeyId, then the shrouded key), with the AES-256 schemes or, for `legacy`, RC2-40 for
// the certificates and 3DES for the key. `key` or `cert` may be absent.
std::vector<std::uint8_t> makePkcs12(EVP_PKEY* key, const X509* cert,
                                     const std::vector<const X509*>& chain,
                                     const Password& password, bool legacy = false);

// One bag of a hand-laid PKCS#12 file.
struct BagRecipe {
    const X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;  // shrouded with `keyPassword`
    bool secret = false;      // a secretBag
    std::string localKeyId;   // empty: none
};
struct SafeRecipe {
    bool encrypted = true;
    std::vector<BagRecipe> bags;
};
std::vector<std::uint8_t> makePkcs12(const std::vector<SafeRecipe>& safes, const Password& password,
                                     const Password& keyPassword);

// Hand-laid pieces for stores that OpenSSL's own writer does not make: raw bags in a safe
// without encryption, and a PFX around raw safes with a MAC made by OpenSSL.
using Der = std::vector<std::uint8_t>;
Der certificateBag(const Der& certificateOctets, const std::string& localKeyId = "");
Der keyBag(EVP_PKEY& key, const std::string& localKeyId = "");
Der plainSafe(const std::vector<Der>& bags);
Der pkcs12OfSafes(const std::vector<Der>& safes, const std::string& password,
                  int macIterations = 2048);

}  // namespace orv::test
