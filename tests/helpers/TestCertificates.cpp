/*
 * Makes keys, X.509 certificates and PKCS#12 stores with OpenSSL and turns failed steps into
 * exceptions through check. Stores are built in three ways: PKCS12_create for the usual layout,
 * OpenSSL's bag and safe functions for a chosen one, and DerWriter for encodings laid by hand. In
 * the last way, certificateBag and keyBag give bags, plainSafe wraps bags into a safe, and
 * pkcs12OfSafes wraps safes and adds the MAC. Keys and certificates come back in owning handles,
 * stores and their pieces as DER bytes.
 */
#include "helpers/TestCertificates.hpp"

#include "crypto/DerWriter.hpp"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace orv::test {
namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate material: ") + what);
    }
}

// The caller owns the returned name. The -1 before the last argument appends the entry; the last
// argument is 0 to open a new RDN and -1 to join the one before. So C, then O, then CN marked
// sameRdnAsPrevious gives two RDNs, the second holding both O and CN.
X509_NAME* buildName(const Name& attributes) {
    X509_NAME* name = X509_NAME_new();
    for (const auto& a : attributes) {
        check(X509_NAME_add_entry_by_txt(name, a.type.c_str(), a.asn1Type,
                                         reinterpret_cast<const unsigned char*>(a.value.data()),
                                         static_cast<int>(a.value.size()), -1,
                                         a.sameRdnAsPrevious ? -1 : 0) == 1,
              "name attribute");
    }
    return name;
}

// The pointer reaches into the password and is valid only as long as that object. Null stays
// distinct from "" because OpenSSL derives different keys from them.
const char* passwordText(const Password& password) {
    return password ? password->c_str() : nullptr;
}

using BioPtr = std::unique_ptr<BIO, OpenSslFree<&BIO_free_all>>;

// The file is complete only when the returned handle is destroyed, which flushes and closes it;
// the PEM writers rely on this at the end of their scope.
BioPtr writeFile(const std::filesystem::path& path) {
    BioPtr bio(BIO_new_file(path.c_str(), "w"));
    check(bio != nullptr, "open file");
    return bio;
}

}  // namespace

EvpPkeyPtr makeRsaKey(int bits) {
    EvpPkeyPtr key(EVP_RSA_gen(static_cast<unsigned>(bits)));
    check(key != nullptr, "RSA key");
    return key;
}

EvpPkeyPtr makeEcKey() {
    EvpPkeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EC key");
    return key;
}

Name utf8Name(const std::vector<std::pair<std::string, std::string>>& attributes) {
    Name name;
    for (const auto& [type, value] : attributes) {
        name.push_back({type, value});
    }
    return name;
}

// Fills in every field first and signs last, because the signature covers all that was set before
// it.
X509Ptr makeCertificate(const CertificateRecipe& recipe, EVP_PKEY& subjectKey, EVP_PKEY& issuerKey,
                        const X509* issuer) {
    X509Ptr cert(X509_new());
    check(X509_set_version(cert.get(), X509_VERSION_3) == 1, "version");

    BIGNUM* serialNumber = nullptr;
    // BN_hex2bn allocates the number because the pointer starts out null, and returns the count of
    // digits read, with 0 for failure. The default "1001" is hexadecimal and gives serial 4097.
    check(BN_hex2bn(&serialNumber, recipe.serialHex.c_str()) != 0, "serial");
    ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(serialNumber, nullptr);
    BN_free(serialNumber);
    check(X509_set_serialNumber(cert.get(), serial) == 1, "serial");
    ASN1_INTEGER_free(serial);

    X509_NAME* subject = buildName(recipe.subject);
    X509_set_subject_name(cert.get(), subject);
    // Both setters copy the name, which is why subject is freed right after. Without an issuer,
    // the same name serves for both fields, as a self-signed certificate needs.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : subject);
    X509_NAME_free(subject);

    // This setter picks the encoding that X.509 asks for: "20240101000000Z" is stored as the
    // UTCTime 240101000000Z, while years from 2050 on stay GeneralizedTime.
    check(ASN1_TIME_set_string_X509(X509_getm_notBefore(cert.get()), recipe.notBefore.c_str()) == 1,
          "notBefore");
    check(ASN1_TIME_set_string_X509(X509_getm_notAfter(cert.get()), recipe.notAfter.c_str()) == 1,
          "notAfter");
    check(X509_set_pubkey(cert.get(), &subjectKey) == 1, "public key");

    X509V3_CTX context;
    // The context is an uninitialised local; this clears its configuration database before the
    // extension code can look at it.
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer ? const_cast<X509*>(issuer) : cert.get(), cert.get(), nullptr,
                   nullptr, 0);
    const char* constraints = recipe.ca ? "critical,CA:TRUE" : "CA:FALSE";
    X509_EXTENSION* extension =
        X509V3_EXT_conf_nid(nullptr, &context, NID_basic_constraints, constraints);
    check(extension != nullptr, "basic constraints");
    // The certificate takes a copy, appended at the end by -1, so the extension is still ours to
    // free.
    X509_add_ext(cert.get(), extension, -1);
    X509_EXTENSION_free(extension);

    // X509_sign returns the signature's size, so success is any value above 0, not exactly 1.
    check(X509_sign(cert.get(), &issuerKey, EVP_sha256()) > 0, "sign");
    return cert;
}

std::vector<std::uint8_t> derOf(const X509& certificate) {
    return toDer(certificate, i2d_X509);
}

void writePem(const std::filesystem::path& path, const X509& certificate) {
    const auto bio = writeFile(path);
    check(PEM_write_bio_X509(bio.get(), &certificate) == 1, "write certificate");
}

void writeKeyPem(const std::filesystem::path& path, EVP_PKEY& key) {
    const auto bio = writeFile(path);
    check(PEM_write_bio_PrivateKey(bio.get(), &key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "write key");
}

std::vector<std::uint8_t> makePkcs12(EVP_PKEY* key, const X509* cert,
                                     const std::vector<const X509*>& chain,
                                     const Password& password, bool legacy) {
    STACK_OF(X509)* cas = sk_X509_new_null();
    for (const X509* ca : chain) {
        // The stack only borrows the certificates: pushing takes no reference, and sk_X509_free
        // below releases the stack without its elements.
        sk_X509_push(cas, const_cast<X509*>(ca));
    }
    const int keyScheme = legacy ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : NID_aes_256_cbc;
    const int certScheme = legacy ? NID_pbe_WithSHA1And40BitRC2_CBC : NID_aes_256_cbc;
    Pkcs12Ptr p12(PKCS12_create(passwordText(password), nullptr, key, const_cast<X509*>(cert), cas,
                                keyScheme, certScheme, 2048, 2048, 0));
    // Freed before the check, which may throw.
    sk_X509_free(cas);
    check(p12 != nullptr, "PKCS12_create");
    return toDer(*p12, i2d_PKCS12);
}

// Works from the inside out: bags are gathered per safe, each safe is packed into authSafes, and
// the MAC is set last over the finished whole. The two passwords are separate, so a test can
// shroud keys with one and protect safes and MAC with another.
std::vector<std::uint8_t> makePkcs12(const std::vector<SafeRecipe>& safes, const Password& password,
                                     const Password& keyPassword) {
    STACK_OF(PKCS7)* authSafes = nullptr;
    for (const auto& safe : safes) {
        STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
        for (const auto& recipe : safe.bags) {
            PKCS12_SAFEBAG* bag = nullptr;
            // A certificate takes precedence over a key, and a recipe with neither becomes a
            // secret bag.
            if (recipe.certificate != nullptr) {
                // The first add creates the stack, since bags is null. The returned bag belongs to
                // the stack, so the attribute set on it below ends up in the safe, and it must not
                // be freed separately.
                bag = PKCS12_add_cert(&bags, const_cast<X509*>(recipe.certificate));
            } else if (recipe.key != nullptr) {
                bag = PKCS12_add_key(&bags, recipe.key, 0, 2048, NID_aes_256_cbc,
                                     passwordText(keyPassword));
            } else {
                static const unsigned char kSecret[16] = {1, 2, 3};
                bag = PKCS12_add_secret(&bags, NID_aes_128_cbc, kSecret, sizeof kSecret);
            }
            check(bag != nullptr, "bag");
            if (!recipe.localKeyId.empty()) {
                check(PKCS12_add_localkeyid(bag,
                                            reinterpret_cast<unsigned char*>(
                                                const_cast<char*>(recipe.localKeyId.data())),
                                            static_cast<int>(recipe.localKeyId.size())) == 1,
                      "localKeyId");
            }
        }
        // A scheme of -1 leaves the safe unencrypted; 0 would select OpenSSL's default cipher
        // instead.
        check(PKCS12_add_safe(&authSafes, bags, safe.encrypted ? NID_aes_256_cbc : -1, 2048,
                              passwordText(password)) == 1,
              "safe");
        // The safe now holds the bags in encoded form, so the bags themselves can go.
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
    Pkcs12Ptr p12(PKCS12_add_safes(authSafes, 0));
    sk_PKCS7_pop_free(authSafes, PKCS7_free);
    check(p12 != nullptr, "PKCS12_add_safes");
    const char* text = passwordText(password);
    // Length -1 has OpenSSL measure the text, so "" still counts as an empty string with its
    // terminator; null with length 0 stands for no password bytes. The null salt is replaced by a
    // random one, so two runs give different files.
    check(PKCS12_set_mac(p12.get(), text, text ? -1 : 0, nullptr, 0, 2048, nullptr) == 1, "MAC");
    return toDer(*p12, i2d_PKCS12);
}

namespace {

// A bag's attributes holding its localKeyId; none when the id is empty.
void appendLocalKeyId(DerWriter& bag, const std::string& localKeyId) {
    // Writes nothing at all rather than an empty SET, as the attributes are optional. They come
    // last in a bag, so callers append them after the value.
    if (localKeyId.empty()) {
        return;
    }
    bag.definite(asn1::kSet, [&](DerWriter& attributes) {
        attributes.definite(asn1::kSequence, [&](DerWriter& a) {
            a.objectIdentifier("1.2.840.113549.1.9.21");
            a.definite(asn1::kSet, [&](DerWriter& v) {
                v.octetString(
                    {reinterpret_cast<const std::uint8_t*>(localKeyId.data()), localKeyId.size()});
            });
        });
    });
}

}  // namespace

// The octets go in unparsed, so a test can also store bytes that are no valid certificate. Of the
// two [0] tags, the outer holds the bag's value and the inner the certificate inside the certBag.
Der certificateBag(const Der& certificateOctets, const std::string& localKeyId) {
    DerWriter out;
    out.definite(asn1::kSequence, [&](DerWriter& bag) {
        bag.objectIdentifier("1.2.840.113549.1.12.10.1.3");
        bag.definite(asn1::contextConstructed(0), [&](DerWriter& value) {
            value.definite(asn1::kSequence, [&](DerWriter& certBag) {
                certBag.objectIdentifier("1.2.840.113549.1.9.22.1");
                certBag.definite(asn1::contextConstructed(0),
                                 [&](DerWriter& v) { v.octetString(certificateOctets); });
            });
        });
        appendLocalKeyId(bag, localKeyId);
    });
    return std::move(out).bytes();
}

// Unlike the key bags made through OpenSSL above, this one holds the PKCS#8 structure unencrypted.
Der keyBag(EVP_PKEY& key, const std::string& localKeyId) {
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSslFree<&PKCS8_PRIV_KEY_INFO_free>> info(
        EVP_PKEY2PKCS8(&key));
    check(info != nullptr, "PKCS#8");
    const auto pkcs8 = toDer(*info, i2d_PKCS8_PRIV_KEY_INFO);
    DerWriter out;
    out.definite(asn1::kSequence, [&](DerWriter& bag) {
        bag.objectIdentifier("1.2.840.113549.1.12.10.1.1");
        // The PKCS#8 bytes are already a complete element, so they are copied without another
        // header.
        bag.definite(asn1::contextConstructed(0), [&](DerWriter& value) { value.raw(pkcs8); });
        appendLocalKeyId(bag, localKeyId);
    });
    return std::move(out).bytes();
}

// The list of bags is encoded first, because the outer structure of type data carries it as the
// content of an octet string.
Der plainSafe(const std::vector<Der>& bags) {
    DerWriter contents;
    contents.definite(asn1::kSequence, [&](DerWriter& list) {
        for (const auto& bag : bags) {
            list.raw(bag);
        }
    });
    DerWriter out;
    out.definite(asn1::kSequence, [&](DerWriter& info) {
        info.objectIdentifier("1.2.840.113549.1.7.1");
        info.definite(asn1::contextConstructed(0),
                      [&](DerWriter& c) { c.octetString(contents.bytes()); });
    });
    return std::move(out).bytes();
}

// Lays out the PFX without a MAC, which is optional in the format, then has OpenSSL parse it and
// add one. The safes sit inside an octet string, so their bytes pass through parsing and encoding
// unchanged.
Der pkcs12OfSafes(const std::vector<Der>& safes, const std::string& password, int macIterations) {
    DerWriter authSafe;
    authSafe.definite(asn1::kSequence, [&](DerWriter& list) {
        for (const auto& safe : safes) {
            list.raw(safe);
        }
    });
    DerWriter pfx;
    pfx.definite(asn1::kSequence, [&](DerWriter& p) {
        p.integer(3);
        p.definite(asn1::kSequence, [&](DerWriter& info) {
            info.objectIdentifier("1.2.840.113549.1.7.1");
            info.definite(asn1::contextConstructed(0),
                          [&](DerWriter& c) { c.octetString(authSafe.bytes()); });
        });
    });
    // d2i_PKCS12 moves the pointer it is given past the parsed bytes, hence a separate variable.
    const unsigned char* in = pfx.bytes().data();
    Pkcs12Ptr p12(d2i_PKCS12(nullptr, &in, static_cast<long>(pfx.bytes().size())));
    check(p12 != nullptr, "hand-laid PKCS#12");
    check(PKCS12_set_mac(p12.get(), password.c_str(), -1, nullptr, 0, macIterations, nullptr) == 1,
          "MAC");
    return toDer(*p12, i2d_PKCS12);
}

}  // namespace orv::test
