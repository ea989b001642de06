// The RSA key is built from its numbers with the RSA structure of the library rather than
// through its key decoders: decoding fetches algorithm objects under a lock shared by all
// threads, and takes longer than the signature itself.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "crypto/PrivateKey.hpp"

#include "crypto/DerReader.hpp"
#include "crypto/DerWriter.hpp"
#include "crypto/OpenSslError.hpp"
#include "support/Failure.hpp"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>

#include <algorithm>

namespace orv {
namespace {

// Built on the first call and shared afterwards; the language makes that initialization safe when
// several threads arrive at once.
const std::vector<std::uint8_t>& rsaEncryptionOid() {
    static const auto oid = encodeObjectIdentifier("1.2.840.113549.1.1.1");
    return oid;
}

// A non-negative INTEGER's magnitude without leading zero octets.
std::span<const std::uint8_t> readUnsigned(DerReader& reader) {
    // INTEGER contents are two's complement, so a set top bit means a negative number, and a
    // positive one whose top bit is set carries a 00 in front: 00 C1 05 yields C1 05, while C1 05
    // alone is refused.
    auto content = reader.next(asn1::kInteger).content;
    if (content.empty() || (content.front() & 0x80) != 0) {
        throw Failure("Malformed RSA key: a negative or empty number");
    }
    // The last octet stays even when it is 0, so zero reads as a single 00 and the result is never
    // empty.
    while (content.size() > 1 && content.front() == 0) {
        content = content.subspan(1);
    }
    return content;
}

using BignumPtr = std::unique_ptr<BIGNUM, decltype([](BIGNUM* n) { BN_clear_free(n); })>;

BignumPtr bignum(std::span<const std::uint8_t> magnitude) {
    BignumPtr number(BN_bin2bn(magnitude.data(), static_cast<int>(magnitude.size()), nullptr));
    if (!number) {
        throw Failure(withOpenSslErrors("Cannot read the RSA key"));
    }
    return number;
}

}  // namespace

// Owns the library's key, hence no copying: two copies would free the same RSA. RSA_new may return
// null, which fromPkcs8 checks before using the key.
struct PrivateKey::Rsa {
    Rsa() : key(RSA_new()) {}
    ~Rsa() { RSA_free(key); }
    Rsa(const Rsa&) = delete;
    Rsa& operator=(const Rsa&) = delete;

    RSA* key;
    // Kept as octets so that matches() can compare them directly with those in a certificate.
    std::vector<std::uint8_t> modulus;   // without leading zero octets
    std::vector<std::uint8_t> exponent;  // the public one, likewise
};

PrivateKey PrivateKey::fromPkcs8(std::span<const std::uint8_t> der) {
    DerReader outer(der);
    DerReader info(outer.next(asn1::kSequence).content);
    info.next(asn1::kInteger);  // version
    DerReader algorithm(info.next(asn1::kSequence).content);
    const auto oid = algorithm.next(asn1::kObjectIdentifier).content;
    // Read before the algorithm is looked at, so a key of another algorithm must also have its
    // octet string.
    const auto keyOctets = stringOctets(info.next(asn1::kOctetString));
    if (!std::ranges::equal(oid, rsaEncryptionOid())) {
        // A null rsa_ marks a key of another algorithm: matches() then answers false and signing
        // throws.
        return PrivateKey(nullptr);
    }
    auto rsa = std::make_unique<Rsa>();
    DerReader keyOuter(keyOctets);
    DerReader key(keyOuter.next(asn1::kSequence).content);
    key.next(asn1::kInteger);  // version
    const auto n = readUnsigned(key);
    const auto e = readUnsigned(key);
    rsa->modulus.assign(n.begin(), n.end());
    rsa->exponent.assign(e.begin(), e.end());
    // In the order of the RSAPrivateKey structure: n, e, d, p, q, d mod (p-1), d mod (q-1), and
    // the inverse of q mod p.
    BignumPtr numbers[8];
    numbers[0] = bignum(n);
    numbers[1] = bignum(e);
    for (int i = 2; i < 8; ++i) {
        numbers[i] = bignum(readUnsigned(key));
    }
    if (rsa->key == nullptr ||
        RSA_set0_key(rsa->key, numbers[0].get(), numbers[1].get(), numbers[2].get()) != 1) {
        throw Failure(withOpenSslErrors("Cannot read the RSA key"));
    }
    // The set0 calls take ownership only when they succeed. Releasing after each call prevents a
    // double free, and if a later call fails, the numbers not yet handed over are still freed
    // here.
    for (int i = 0; i < 3; ++i) {
        numbers[i].release();  // owned by the key now
    }
    if (RSA_set0_factors(rsa->key, numbers[3].get(), numbers[4].get()) != 1) {
        throw Failure(withOpenSslErrors("Cannot read the RSA key"));
    }
    numbers[3].release();
    numbers[4].release();
    if (RSA_set0_crt_params(rsa->key, numbers[5].get(), numbers[6].get(), numbers[7].get()) != 1) {
        throw Failure(withOpenSslErrors("Cannot read the RSA key"));
    }
    for (int i = 5; i < 8; ++i) {
        numbers[i].release();
    }
    return PrivateKey(std::move(rsa));
}

// These members are defined here because destroying the unique_ptr needs the complete Rsa, which
// the header only declares.
PrivateKey::PrivateKey(std::unique_ptr<Rsa> rsa) : rsa_(std::move(rsa)) {}
PrivateKey::PrivateKey(PrivateKey&&) noexcept = default;
PrivateKey& PrivateKey::operator=(PrivateKey&&) noexcept = default;
PrivateKey::~PrivateKey() = default;

bool PrivateKey::matches(const Certificate& certificate) const {
    if (!rsa_) {
        return false;
    }
    // A public key that cannot be parsed counts as no match rather than as an error.
    try {
        DerReader outer(certificate.publicKeyInfoDer());
        DerReader info(outer.next(asn1::kSequence).content);
        DerReader algorithm(info.next(asn1::kSequence).content);
        if (!std::ranges::equal(algorithm.next(asn1::kObjectIdentifier).content,
                                rsaEncryptionOid())) {
            return false;
        }
        // Tag 0x03 is BIT STRING; its first octet counts the unused bits at the end, which must be
        // 0 for a DER key.
        const auto bits = info.next(0x03).content;
        if (bits.empty() || bits.front() != 0) {
            return false;
        }
        DerReader keyOuter(bits.subspan(1));
        DerReader numbers(keyOuter.next(asn1::kSequence).content);
        // The modulus comes first in the structure, and && keeps the two reads in that order. Both
        // sides have lost their leading zeros, so equal numbers have equal octets.
        return std::ranges::equal(readUnsigned(numbers), rsa_->modulus) &&
               std::ranges::equal(readUnsigned(numbers), rsa_->exponent);
    } catch (const Failure&) {
        return false;
    }
}

std::vector<std::uint8_t> PrivateKey::signSha256Digest(
    std::span<const std::uint8_t, 32> digest) const {
    if (!rsa_) {
        throw Failure("The private key is not an RSA key");
    }
    // RSA_size is the modulus length in octets, the most RSA_sign writes: 256 for a 2048-bit key.
    std::vector<std::uint8_t> signature(static_cast<std::size_t>(RSA_size(rsa_->key)));
    unsigned int length = 0;
    // Drops errors left on this thread by earlier calls, so that a failure below reports only its
    // own.
    ERR_clear_error();
    // Blinded, as the library does for every private-key operation.
    if (RSA_sign(NID_sha256, digest.data(), static_cast<unsigned>(digest.size()), signature.data(),
                 &length, rsa_->key) != 1) {
        throw Failure(withOpenSslErrors("RSA signature failed"));
    }
    signature.resize(length);
    return signature;
}

}  // namespace orv
