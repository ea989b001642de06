#include "crypto/PrivateKey.hpp"

#include "crypto/DerReader.hpp"
#include "crypto/DerWriter.hpp"
#include "support/Failure.hpp"

#include <nettle/bignum.h>
#include <nettle/rsa.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace orv {
namespace {

const std::vector<std::uint8_t>& rsaEncryptionOid() {
    static const auto oid = encodeObjectIdentifier("1.2.840.113549.1.1.1");
    return oid;
}

// A non-negative INTEGER's content octets as a GMP number.
void readUnsigned(DerReader& reader, mpz_t out) {
    const auto content = reader.next(asn1::kInteger).content;
    if (content.empty() || (content.front() & 0x80) != 0) {
        throw Failure("Malformed RSA key: a negative or empty number");
    }
    mpz_import(out, content.size(), 1, 1, 1, 0, content.data());
}

// The AlgorithmIdentifier's OBJECT IDENTIFIER content and the RSAPublicKey's n and e of a
// SubjectPublicKeyInfo; false when it is no RSA key.
bool readRsaPublicKey(std::span<const std::uint8_t> spki, mpz_t n, mpz_t e) {
    DerReader outer(spki);
    DerReader info(outer.next(asn1::kSequence).content);
    DerReader algorithm(info.next(asn1::kSequence).content);
    if (!std::ranges::equal(algorithm.next(asn1::kObjectIdentifier).content, rsaEncryptionOid())) {
        return false;
    }
    const auto bits = info.next(0x03).content;
    if (bits.empty() || bits.front() != 0) {
        return false;
    }
    DerReader key(bits.subspan(1));
    DerReader numbers(key.next(asn1::kSequence).content);
    readUnsigned(numbers, n);
    readUnsigned(numbers, e);
    return true;
}

void randomOctets(void*, std::size_t length, std::uint8_t* out) {
    while (length > 0) {
        const ssize_t n = ::getrandom(out, length, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Called from inside the library, which cannot pass an exception on; a kernel
            // without random numbers leaves nothing safe to sign with.
            std::abort();
        }
        out += n;
        length -= static_cast<std::size_t>(n);
    }
}

class Number {
  public:
    Number() { mpz_init(value_); }
    ~Number() { mpz_clear(value_); }
    Number(const Number&) = delete;
    Number& operator=(const Number&) = delete;
    mpz_ptr get() { return value_; }

  private:
    mpz_t value_;
};

}  // namespace

struct PrivateKey::Rsa {
    Rsa() {
        rsa_public_key_init(&publicKey);
        rsa_private_key_init(&privateKey);
    }
    ~Rsa() {
        rsa_public_key_clear(&publicKey);
        rsa_private_key_clear(&privateKey);
    }
    Rsa(const Rsa&) = delete;
    Rsa& operator=(const Rsa&) = delete;

    rsa_public_key publicKey;
    rsa_private_key privateKey;
};

PrivateKey PrivateKey::fromPkcs8(std::span<const std::uint8_t> der) {
    DerReader outer(der);
    DerReader info(outer.next(asn1::kSequence).content);
    info.next(asn1::kInteger);  // version
    DerReader algorithm(info.next(asn1::kSequence).content);
    const auto oid = algorithm.next(asn1::kObjectIdentifier).content;
    const auto keyOctets = stringOctets(info.next(asn1::kOctetString));
    if (!std::ranges::equal(oid, rsaEncryptionOid())) {
        return PrivateKey(nullptr);
    }
    auto rsa = std::make_unique<Rsa>();
    DerReader keyOuter(keyOctets);
    DerReader key(keyOuter.next(asn1::kSequence).content);
    key.next(asn1::kInteger);  // version
    readUnsigned(key, rsa->publicKey.n);
    readUnsigned(key, rsa->publicKey.e);
    readUnsigned(key, rsa->privateKey.d);
    readUnsigned(key, rsa->privateKey.p);
    readUnsigned(key, rsa->privateKey.q);
    readUnsigned(key, rsa->privateKey.a);
    readUnsigned(key, rsa->privateKey.b);
    readUnsigned(key, rsa->privateKey.c);
    if (rsa_public_key_prepare(&rsa->publicKey) != 1 ||
        rsa_private_key_prepare(&rsa->privateKey) != 1 ||
        rsa->publicKey.size != rsa->privateKey.size) {
        throw Failure("Malformed RSA key: its numbers do not make a key");
    }
    return PrivateKey(std::move(rsa));
}

PrivateKey::PrivateKey(std::unique_ptr<Rsa> rsa) : rsa_(std::move(rsa)) {}
PrivateKey::PrivateKey(PrivateKey&&) noexcept = default;
PrivateKey& PrivateKey::operator=(PrivateKey&&) noexcept = default;
PrivateKey::~PrivateKey() = default;

bool PrivateKey::matches(const Certificate& certificate) const {
    if (!rsa_) {
        return false;
    }
    Number n, e;
    try {
        if (!readRsaPublicKey(certificate.publicKeyInfoDer(), n.get(), e.get())) {
            return false;
        }
    } catch (const Failure&) {
        return false;
    }
    return mpz_cmp(n.get(), rsa_->publicKey.n) == 0 && mpz_cmp(e.get(), rsa_->publicKey.e) == 0;
}

std::vector<std::uint8_t> PrivateKey::signSha256Digest(
    std::span<const std::uint8_t, 32> digest) const {
    if (!rsa_) {
        throw Failure("The private key is not an RSA key");
    }
    Number signature;
    // Blinded, and checked against the public key before it is given out.
    if (rsa_sha256_sign_digest_tr(&rsa_->publicKey, &rsa_->privateKey, nullptr, &randomOctets,
                                  digest.data(), signature.get()) != 1) {
        throw Failure("RSA signature failed: the key's numbers do not agree");
    }
    std::vector<std::uint8_t> out(rsa_->publicKey.size);
    nettle_mpz_get_str_256(out.size(), out.data(), signature.get());
    return out;
}

}  // namespace orv
