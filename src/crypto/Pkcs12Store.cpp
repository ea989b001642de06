/*
 * Reads a password-protected PKCS#12 store into a list of private-key, secret-key and certificate
 * entries, and unlocks its private keys on request. open() parses the outer structure, checks the
 * planned key-derivation work, verifies the MAC, decrypts the safes, collects their bags and
 * finally pairs keys with certificates. Bags, certificates and entries refer to one another by
 * index, so bags_ and certificates_ must keep their order once filled. decrypt() serves both
 * encrypted safes and shrouded keys, and spend() charges their derivations and the MAC's to one
 * running total, work_.
 */
#include "crypto/Pkcs12Store.hpp"

#include "crypto/CryptoFacility.hpp"
#include "crypto/DerReader.hpp"
#include "crypto/DerWriter.hpp"
#include "crypto/KeyDerivation.hpp"
#include "crypto/OpenSslError.hpp"
#include "crypto/OpenSslHandles.hpp"
#include "support/Failure.hpp"

#include <nettle/memops.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

namespace orv {
namespace {

// The key-derivation work one opening may ask for, counted in hash iterations (one PBKDF2 or
// PKCS#12 round per output block; scrypt's N * r * p at four each, as slow as that many).
// About a second of one core: a store asking for more is refused rather than left to occupy
// a worker.
constexpr std::uint64_t kMaxWork = 5'000'000;
constexpr std::uint64_t kScryptWorkPerUnit = 4;
// Safes within safes, as a store may nest them.
constexpr int kMaxNesting = 8;

// Gives the content octets, without tag and length, to compare with what a DerReader returns. A
// name absent from the list below makes at() throw std::out_of_range, so an identifier newly
// passed to is() has to be added there too.
const std::vector<std::uint8_t>& oid(std::string_view dotted) {
    // A few fixed identifiers, encoded once each.
    static const std::unordered_map<std::string_view, std::vector<std::uint8_t>> cache = [] {
        // The keys are views of string literals, which live as long as the process.
        std::unordered_map<std::string_view, std::vector<std::uint8_t>> table;
        for (const std::string_view name :
             {"1.2.840.113549.1.7.1", "1.2.840.113549.1.7.6", "1.2.840.113549.1.7.3",
              "1.2.840.113549.1.12.10.1.1", "1.2.840.113549.1.12.10.1.2",
              "1.2.840.113549.1.12.10.1.3", "1.2.840.113549.1.12.10.1.5",
              "1.2.840.113549.1.12.10.1.6", "1.2.840.113549.1.9.22.1", "1.2.840.113549.1.9.21",
              "1.2.840.113549.1.5.13", "1.2.840.113549.1.5.12", "1.3.6.1.4.1.11591.4.11"}) {
            table.emplace(name, encodeObjectIdentifier(name));
        }
        return table;
    }();
    return cache.at(dotted);
}

constexpr std::string_view kIdData = "1.2.840.113549.1.7.1";
constexpr std::string_view kIdEncryptedData = "1.2.840.113549.1.7.6";
constexpr std::string_view kKeyBag = "1.2.840.113549.1.12.10.1.1";
constexpr std::string_view kShroudedKeyBag = "1.2.840.113549.1.12.10.1.2";
constexpr std::string_view kCertBag = "1.2.840.113549.1.12.10.1.3";
constexpr std::string_view kSecretBag = "1.2.840.113549.1.12.10.1.5";
constexpr std::string_view kSafeContentsBag = "1.2.840.113549.1.12.10.1.6";
constexpr std::string_view kX509Certificate = "1.2.840.113549.1.9.22.1";
constexpr std::string_view kLocalKeyId = "1.2.840.113549.1.9.21";
constexpr std::string_view kPbes2 = "1.2.840.113549.1.5.13";
constexpr std::string_view kPbkdf2 = "1.2.840.113549.1.5.12";
constexpr std::string_view kScrypt = "1.3.6.1.4.1.11591.4.11";

bool is(std::span<const std::uint8_t> content, std::string_view dotted) {
    return std::ranges::equal(content, oid(dotted));
}

// The ciphers of the password-based schemes, fetched once: an implicit fetch on every
// decryption would take the library's shared lock on every request.
struct CipherScheme {
    std::string_view name;  // OpenSSL's
    // In octets; this is how much the key derivation is asked to produce, and the key length set
    // on the cipher context.
    std::size_t keySize;
    // 0 for the stream cipher RC4, which takes no IV.
    std::size_t ivSize;
};

constexpr std::array<std::string_view, 9> kCipherNames{"AES-128-CBC",  "AES-192-CBC", "AES-256-CBC",
                                                       "DES-EDE3-CBC", "DES-EDE-CBC", "RC2-40-CBC",
                                                       "RC2-CBC",      "RC4",         "RC4-40"};

const EVP_CIPHER* fetchedCipher(std::string_view name) {
    // Kept for the whole process, as the providers are.
    static const auto table = [] {
        // A slot stays null when no loaded provider offers the cipher, which matters only once a
        // store asks for that cipher.
        std::array<const EVP_CIPHER*, kCipherNames.size()> fetched{};
        CryptoFacility::makeReady();
        for (std::size_t i = 0; i < kCipherNames.size(); ++i) {
            fetched[i] = EVP_CIPHER_fetch(nullptr, std::string(kCipherNames[i]).c_str(), nullptr);
        }
        // Failed fetches leave errors on this thread's queue, and a later withOpenSslErrors would
        // report them as the reason for something unrelated.
        ERR_clear_error();
        return fetched;
    }();
    // A name outside kCipherNames gives the index 9, one past the end, and table.at() throws. The
    // names in the scheme tables below must therefore all appear in kCipherNames.
    const auto index = static_cast<std::size_t>(
        std::find(kCipherNames.begin(), kCipherNames.end(), name) - kCipherNames.begin());
    const EVP_CIPHER* cipher = table.at(index);
    if (cipher == nullptr) {
        // Puts the library's reason (a provider not loaded) on the error queue.
        EVP_CIPHER_free(EVP_CIPHER_fetch(nullptr, std::string(name).c_str(), nullptr));
    }
    return cipher;
}

// The PKCS#12 password-based encryption schemes (RFC 7292 appendix C), by the last arc.
std::optional<CipherScheme> pkcs12Scheme(std::span<const std::uint8_t> algorithm) {
    static const auto prefix = encodeObjectIdentifier("1.2.840.113549.1.12.1");
    // An arc below 128 is encoded in a single octet, so the identifiers sought are exactly one
    // octet longer than the prefix.
    if (algorithm.size() != prefix.size() + 1 ||
        !std::equal(prefix.begin(), prefix.end(), algorithm.begin())) {
        return std::nullopt;
    }
    switch (algorithm.back()) {
        case 1:
            return CipherScheme{"RC4", 16, 0};
        case 2:
            return CipherScheme{"RC4-40", 5, 0};
        case 3:
            return CipherScheme{"DES-EDE3-CBC", 24, 8};
        case 4:
            return CipherScheme{"DES-EDE-CBC", 16, 8};
        case 5:
            return CipherScheme{"RC2-CBC", 16, 8};
        case 6:
            return CipherScheme{"RC2-40-CBC", 5, 8};
        default:
            return std::nullopt;
    }
}

// Here the identifier names only the cipher; the key derivation is named separately in the PBES2
// parameters. For an identifier not in the table decrypt() throws.
std::optional<CipherScheme> pbes2Cipher(std::span<const std::uint8_t> algorithm) {
    static const std::array<std::pair<std::vector<std::uint8_t>, CipherScheme>, 4> table{{
        {encodeObjectIdentifier("2.16.840.1.101.3.4.1.2"), {"AES-128-CBC", 16, 16}},
        {encodeObjectIdentifier("2.16.840.1.101.3.4.1.22"), {"AES-192-CBC", 24, 16}},
        {encodeObjectIdentifier("2.16.840.1.101.3.4.1.42"), {"AES-256-CBC", 32, 16}},
        {encodeObjectIdentifier("1.2.840.113549.3.7"), {"DES-EDE3-CBC", 24, 8}},
    }};
    for (const auto& [id, scheme] : table) {
        if (std::ranges::equal(id, algorithm)) {
            return scheme;
        }
    }
    return std::nullopt;
}

// A key-derivation count: positive, and small enough to count.
std::uint64_t countOf(const DerElement& integer, std::string_view what) {
    // An INTEGER is in two's complement, so a set top bit in the first octet means a negative
    // number. Empty content is refused with the same message.
    const auto content = integer.content;
    if (content.empty() || (content.front() & 0x80) != 0) {
        throw IoFailure("PKCS#12 store gives a negative " + std::string(what));
    }
    // Skips leading zeros, such as the one in 00 80, which is 128. The last octet is kept whatever
    // it is, so a plain 0 is read as 0.
    std::size_t start = 0;
    while (start + 1 < content.size() && content[start] == 0) {
        ++start;
    }
    // Seven octets keep the value below 2^56, so callers can multiply it by a handful of output
    // blocks without overflowing 64 bits.
    if (content.size() - start > 7) {
        throw IoFailure("PKCS#12 store gives a " + std::string(what) + " too large to count");
    }
    std::uint64_t value = 0;
    for (std::size_t i = start; i < content.size(); ++i) {
        value = value << 8 | content[i];
    }
    return value;
}

// Rounds up to whole digests: 24 octets need two blocks under SHA-1, 32 octets need one under
// SHA-256.
std::uint64_t blocks(std::size_t length, Digest digest) {
    return (length + digestSize(digest) - 1) / digestSize(digest);
}

// The key-derivation work one try of a password-based scheme asks for.
std::uint64_t workOf(std::span<const std::uint8_t> algorithm) {
    // Expects the complete AlgorithmIdentifier with its header, not just its content. A scheme or
    // key derivation that is unknown, or a scheme without parameters, counts as no work here;
    // decrypt() raises the specific error when it comes to it.
    DerReader outer(algorithm);
    DerReader identifier(outer.next(asn1::kSequence).content);
    const auto scheme = identifier.next(asn1::kObjectIdentifier).content;
    if (identifier.atEnd()) {
        return 0;
    }
    DerReader parameters(identifier.next(asn1::kSequence).content);
    if (const auto pkcs12 = pkcs12Scheme(scheme)) {
        parameters.next();  // salt
        const std::uint64_t rounds = std::max<std::uint64_t>(
            countOf(parameters.next(asn1::kInteger), "key-derivation iteration count"), 1);
        // Key and IV are derived in separate runs, so each is rounded up on its own. DES-EDE3-CBC
        // takes 2 blocks for 24 octets and 1 for 8, so 2048 rounds cost 6144.
        const std::uint64_t perRound =
            blocks(pkcs12->keySize, Digest::Sha1) + blocks(pkcs12->ivSize, Digest::Sha1);
        // Saturates rather than wrapping round, so a huge request cannot turn into a small number.
        return rounds > UINT64_MAX / perRound ? UINT64_MAX : rounds * perRound;
    }
    if (!is(scheme, kPbes2)) {
        return 0;
    }
    DerReader kdf(parameters.next(asn1::kSequence).content);
    const auto kdfId = kdf.next(asn1::kObjectIdentifier).content;
    DerReader kdfParameters(kdf.next(asn1::kSequence).content);
    kdfParameters.next();  // salt
    if (is(kdfId, kPbkdf2)) {
        // At most four output blocks for the ciphers there are (AES-256 under HMAC-SHA-1: two).
        return countOf(kdfParameters.next(asn1::kInteger), "key-derivation iteration count");
    }
    if (is(kdfId, kScrypt)) {
        // N = 16384, r = 8 and p = 1 make 131072 units and a work of 524288, about a tenth of
        // kMaxWork.
        const std::uint64_t n = countOf(kdfParameters.next(asn1::kInteger), "scrypt cost");
        const std::uint64_t r = countOf(kdfParameters.next(asn1::kInteger), "scrypt block size");
        const std::uint64_t p = countOf(kdfParameters.next(asn1::kInteger), "scrypt parallelism");
        std::uint64_t units = 0;
        if (__builtin_mul_overflow(n, r, &units) || __builtin_mul_overflow(units, p, &units) ||
            __builtin_mul_overflow(units, kScryptWorkPerUnit, &units)) {
            // A product that does not fit 64 bits is reported as the largest value, which the
            // limit checks then refuse.
            return UINT64_MAX;
        }
        return units;
    }
    return 0;
}

// The MAC's iteration count (1 when it gives none).
std::uint64_t macIterations(std::span<const std::uint8_t> macData) {
    // Takes the complete MacData element, the same span that verifyMac reads, and steps over the
    // fields before the count. A count given as 0 is returned as 0; verifyMac raises it to 1.
    DerReader outer(macData);
    DerReader mac(outer.next(asn1::kSequence).content);
    mac.next(asn1::kSequence);  // digestInfo
    mac.next();                 // salt
    return mac.atEnd() ? 1 : countOf(mac.next(asn1::kInteger), "MAC iteration count");
}

// The encryption scheme of an encrypted safe's ContentInfo; nothing for any other safe.
std::optional<std::span<const std::uint8_t>> algorithmOfEncryptedSafe(
    std::span<const std::uint8_t> contentInfoContent) {
    // Walks the ContentInfo down to its AlgorithmIdentifier without touching the ciphertext. The
    // readers throw Failure on a malformed structure, which open() reports as a damaged store.
    DerReader contentInfo(contentInfoContent);
    if (!is(contentInfo.next(asn1::kObjectIdentifier).content, kIdEncryptedData) ||
        contentInfo.atEnd()) {
        return std::nullopt;
    }
    DerReader explicitContent(contentInfo.next(asn1::contextConstructed(0)).content);
    DerReader encryptedData(explicitContent.next(asn1::kSequence).content);
    encryptedData.next(asn1::kInteger);
    DerReader encrypted(encryptedData.next(asn1::kSequence).content);
    encrypted.next(asn1::kObjectIdentifier);
    if (encrypted.atEnd()) {
        return std::nullopt;
    }
    // The encoding with its header is returned because workOf opens the SEQUENCE itself.
    return encrypted.next(asn1::kSequence).encoding;
}

[[noreturn]] void refuseWork(std::uint64_t total) {
    throw IoFailure("PKCS#12 store asks for " + std::to_string(total) +
                    " key-derivation iterations, more than the " + std::to_string(kMaxWork) +
                    " allowed");
}

// The work of the MAC and of every encrypted safe, one try each, summed before any of it is
// done: a store that asks for too much is refused at once.
void checkPlannedWork(std::span<const std::uint8_t> authSafe,
                      std::span<const std::uint8_t> macData) {
    // Unencrypted safes add nothing to the sum, nor do shrouded keys, whose cost spend() charges
    // when they are decrypted.
    std::uint64_t planned = macData.empty() ? 0 : macIterations(macData);
    DerReader outer(authSafe);
    DerReader safes(outer.next(asn1::kSequence).content);
    while (!safes.atEnd()) {
        if (const auto algorithm = algorithmOfEncryptedSafe(safes.next(asn1::kSequence).content)) {
            const std::uint64_t work = workOf(*algorithm);
            // The sum saturates too, since a wrapped total could fall below the limit again.
            planned = work > UINT64_MAX - planned ? UINT64_MAX : planned + work;
        }
    }
    if (planned > kMaxWork) {
        refuseWork(planned);
    }
}

class CipherContext {
  public:
    // The allocation may fail and leave a null pointer, which decryptWith checks before any use.
    CipherContext() : context_(EVP_CIPHER_CTX_new()) {}
    ~CipherContext() { EVP_CIPHER_CTX_free(context_); }
    // The context has one owner; a copy would free it a second time.
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;
    EVP_CIPHER_CTX* get() const { return context_; }

  private:
    EVP_CIPHER_CTX* context_;
};

// CBC (or stream) decryption with the padding removed; nothing when the padding is wrong, as
// it is with a wrong key.
std::optional<std::vector<std::uint8_t>> decryptWith(const EVP_CIPHER& cipher,
                                                     std::span<const std::uint8_t> key,
                                                     std::span<const std::uint8_t> iv,
                                                     std::span<const std::uint8_t> ciphertext) {
    const CipherContext context;
    // The cipher is set first without a key, then the key length, then the key itself. RC2 and RC4
    // accept keys of several lengths, and the key is read at the length in force when it is given.
    // The size limit keeps the length, and the 64 spare octets added below, within the int that
    // OpenSSL takes.
    if (context.get() == nullptr || ciphertext.size() > INT32_MAX - 64 ||
        EVP_DecryptInit_ex2(context.get(), &cipher, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_key_length(context.get(), static_cast<int>(key.size())) != 1 ||
        EVP_DecryptInit_ex2(context.get(), nullptr, key.data(), iv.empty() ? nullptr : iv.data(),
                            nullptr) != 1) {
        return std::nullopt;
    }
    // The spare room covers the extra block OpenSSL may write while it holds back the last one to
    // check its padding.
    std::vector<std::uint8_t> plain(ciphertext.size() + 64);
    int written = 0;
    int final = 0;
    // The final call checks and strips the padding of a block cipher. RC4 has none, so there a
    // wrong key still yields a plaintext and the caller's accept test has to tell.
    if (EVP_DecryptUpdate(context.get(), plain.data(), &written, ciphertext.data(),
                          static_cast<int>(ciphertext.size())) != 1 ||
        EVP_DecryptFinal_ex(context.get(), plain.data() + written, &final) != 1) {
        return std::nullopt;
    }
    plain.resize(static_cast<std::size_t>(written + final));
    return plain;
}

// An empty vector may hold no storage at all, which the wiping call must not be given.
void wipe(std::vector<std::uint8_t>& secret) {
    if (!secret.empty()) {
        // The compiler may not drop explicit_bzero, as it may a memset on memory about to be
        // freed. The vector keeps its size.
        explicit_bzero(secret.data(), secret.size());
    }
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

enum class BagType { Key, ShroudedKey, Certificate, Secret };

struct Pkcs12Store::Bag {
    BagType type;
    std::span<const std::uint8_t> value;  // the bag's value, inside its [0]
    // The attribute that pairs a key with its certificate: equal octets belong together. Unset
    // when the bag carries no usable one.
    std::optional<std::span<const std::uint8_t>> localKeyId;
    std::size_t certificate = 0;  // index into certificates_, for a certificate bag
};

struct Pkcs12Store::CertificateSlot {
    // Index into bags_ of the bag this certificate came from.
    std::size_t bag;
    // Unset when reading failed; the slot still exists, so that indexes into certificates_ stay
    // aligned with the certificate bags.
    std::optional<Certificate> certificate;
    std::string failure;  // why it could not be read
};

struct Pkcs12Store::Entry {
    EntryKind kind;
    // An index into bags_ used to order the entries. For a key with a certificate it is the
    // earlier of the two bags.
    std::size_t position;                       // of its first bag
    std::size_t bag;                            // the key's, the secret's or the certificate's
    // A certificate entry holds its own index here as well. It is unset for a secret and for a key
    // without a matching certificate.
    std::optional<std::size_t> ownCertificate;  // a key's, index into certificates_
};

Pkcs12Store Pkcs12Store::open(std::span<const std::uint8_t> bytes, std::string password) {
    Pkcs12Store store(bytes, std::move(password));
    std::span<const std::uint8_t> authSafe;
    std::span<const std::uint8_t> macData;
    std::vector<std::uint8_t> joined;  // a BER store's authSafe in pieces
    try {
        // The parsing runs over the store's own copy, so spans taken from it do not depend on the
        // caller's buffer.
        DerReader outer(store.file_);
        DerReader pfx(outer.next(asn1::kSequence).content);
        pfx.next(asn1::kInteger);
        DerReader contentInfo(pfx.next(asn1::kSequence).content);
        if (!is(contentInfo.next(asn1::kObjectIdentifier).content, kIdData)) {
            // The handler below turns this into an IoFailure beginning with "Not a PKCS#12 store:
            // ".
            throw Failure("the store is not protected by a password");
        }
        DerReader explicitContent(contentInfo.next(asn1::contextConstructed(0)).content);
        const DerElement octets = explicitContent.next();
        if (octets.identifier == asn1::kOctetString) {
            authSafe = octets.content;
        } else if (octets.identifier == (asn1::kOctetString | 0x20)) {
            // 0x20 is the constructed bit: BER allows an OCTET STRING to be cut into pieces, which
            // must be joined before the contents can be parsed or authenticated.
            joined = stringOctets(octets);
            authSafe = joined;
        } else {
            throw Failure("the store's contents are no OCTET STRING");
        }
        if (!pfx.atEnd()) {
            // The whole element is kept, header included, because verifyMac and macIterations each
            // open it afresh. It stays empty when the store has no MacData.
            macData = pfx.next(asn1::kSequence).encoding;
        }
    } catch (const Failure& e) {
        throw IoFailure(std::string("Not a PKCS#12 store: ") + e.what());
    }
    try {
        // The order matters. The work is checked before verifyMac, which already spends some of
        // it; verifyMac settles which form of an empty password readSafes tries first; and
        // listEntries needs all bags and certificates in place.
        checkPlannedWork(authSafe, macData);
        store.verifyMac(authSafe, macData);
        store.readSafes(authSafe);
        store.listEntries();
    } catch (const IoFailure&) {
        // This handler has to come before the one for Failure, so that an IoFailure keeps its own
        // message instead of being labelled as damage.
        throw;
    } catch (const Failure& e) {
        throw IoFailure(std::string("PKCS#12 store is damaged: ") + e.what());
    }
    return store;
}

Pkcs12Store::Pkcs12Store(std::span<const std::uint8_t> bytes, std::string password)
    : file_(bytes.begin(), bytes.end()), password_(std::move(password)) {}

// Defaulted here rather than in the class because Bag, CertificateSlot and Entry are complete
// types only in this file.
Pkcs12Store::Pkcs12Store(Pkcs12Store&&) noexcept = default;
Pkcs12Store& Pkcs12Store::operator=(Pkcs12Store&&) noexcept = default;

Pkcs12Store::~Pkcs12Store() {
    // These buffers hold decrypted safe contents, which can include keys, so they are overwritten
    // before their memory is released.
    for (auto& plain : plaintexts_) {
        wipe(plain);
    }
}

void Pkcs12Store::spend(std::uint64_t work) const {
    // The remaining allowance is computed by subtraction, so adding a huge request to work_ cannot
    // overflow unnoticed. With 4,000,000 spent, a request for 1,000,000 still passes and one for
    // 1,000,001 is refused. Work is charged before it is done, and a refused request leaves work_
    // unchanged.
    if (work > kMaxWork - std::min(work_, kMaxWork)) {
        refuseWork(work > UINT64_MAX - work_ ? UINT64_MAX : work_ + work);
    }
    work_ += work;
}

std::vector<std::vector<std::uint8_t>> Pkcs12Store::passwordForms() const {
    // A password that is not empty has one form. If it cannot be written as UTF-16 the list is
    // empty, and the callers' loops end as they would with a wrong password.
    if (!password_.empty()) {
        auto bmp = bmpPassword(password_);
        if (!bmp) {
            return {};
        }
        return {std::move(*bmp)};
    }
    // An empty password can mean either the bare two-octet terminator or no octets at all. Both
    // are offered, and the one that matched the MAC comes first to spare a wasted derivation.
    const std::vector<std::uint8_t> terminator{0, 0};
    const std::vector<std::uint8_t> noBytes;
    if (emptyAsNoBytes_) {
        return {noBytes, terminator};
    }
    return {terminator, noBytes};
}

void Pkcs12Store::verifyMac(std::span<const std::uint8_t> authSafe,
                            std::span<const std::uint8_t> macData) {
    if (macData.empty()) {
        // With no MAC to compare, emptyAsNoBytes_ keeps the value it had, and decrypt() finds the
        // right form by trying.
        return;
    }
    DerReader outer(macData);
    DerReader mac(outer.next(asn1::kSequence).content);
    DerReader digestInfo(mac.next(asn1::kSequence).content);
    DerReader algorithm(digestInfo.next(asn1::kSequence).content);
    const auto digest = digestOfOid(algorithm.next(asn1::kObjectIdentifier).content);
    const auto expected = digestInfo.next(asn1::kOctetString).content;
    const auto salt = stringOctets(mac.next());
    const std::uint64_t iterations = macIterations(macData);
    if (!digest) {
        throw IoFailure("PKCS#12 store's MAC uses a digest that is not supported");
    }
    // A count of 0 is treated as 1, so that the work charged equals the one round pkcs12Kdf runs
    // in any case.
    const std::uint64_t rounds = std::max<std::uint64_t>(iterations, 1);
    for (const auto& password : passwordForms()) {
        spend(rounds);
        // Purpose 3 derives a MAC key, as long as the digest itself.
        auto key = pkcs12Kdf(*digest, password, salt, rounds, 3, digestSize(*digest));
        const auto computed = hmac(*digest, key, authSafe);
        wipe(key);
        // The sizes are compared first because memeql_sec reads the same number of octets from
        // both sides. Its running time does not depend on where they differ.
        if (computed.size() == expected.size() &&
            memeql_sec(computed.data(), expected.data(), computed.size()) != 0) {
            // True only when an empty password matched as no octets; passwordForms then lists that
            // form first from here on.
            emptyAsNoBytes_ = password_.empty() && password.empty();
            return;
        }
    }
    // Also reached when the password has no PKCS#12 form and the loop never ran.
    throw IoFailure("PKCS#12 store does not open with the password: mac verify failure");
}

// Returns the first plaintext that accept takes, or nothing when the password does not fit.
// Malformed or unsupported parameters throw instead, which lets callers tell a wrong password from
// a scheme they cannot handle. The algorithm is the complete AlgorithmIdentifier.
template <class Accept>
std::optional<std::vector<std::uint8_t>> Pkcs12Store::decrypt(
    std::span<const std::uint8_t> algorithm, std::span<const std::uint8_t> ciphertext,
    Accept accept) const {
    DerReader outer(algorithm);
    DerReader identifier(outer.next(asn1::kSequence).content);
    const auto scheme = identifier.next(asn1::kObjectIdentifier).content;
    if (identifier.atEnd()) {
        throw Failure("a password-based scheme without parameters");
    }
    DerReader parameters(identifier.next(asn1::kSequence).content);
    // Correct padding alone does not prove the key: a wrong one passes by chance about once in 256
    // tries. The accept test looks at the content too, and a rejected plaintext is wiped before it
    // is dropped.
    const auto opened = [&](std::optional<std::vector<std::uint8_t>> plain)
        -> std::optional<std::vector<std::uint8_t>> {
        if (plain && accept(*plain)) {
            return plain;
        }
        if (plain) {
            wipe(*plain);
        }
        return std::nullopt;
    };

    if (const auto pkcs12 = pkcs12Scheme(scheme)) {
        const auto salt = stringOctets(parameters.next());
        const std::uint64_t rounds = std::max<std::uint64_t>(
            countOf(parameters.next(asn1::kInteger), "key-derivation iteration count"), 1);
        // The cipher is looked up before any derivation, so one that is not available costs no
        // work.
        const EVP_CIPHER* cipher = fetchedCipher(pkcs12->name);
        if (cipher == nullptr) {
            throw IoFailure(withOpenSslErrors("PKCS#12 store uses a cipher that is not available"));
        }
        for (const auto& password : passwordForms()) {
            // Charged once per form tried, so an empty password can cost twice what
            // checkPlannedWork counted. The product cannot overflow: the rounds stay below 2^56
            // and the blocks number at most three.
            spend(rounds *
                  (blocks(pkcs12->keySize, Digest::Sha1) + blocks(pkcs12->ivSize, Digest::Sha1)));
            // Purpose 1 gives the key and purpose 2 the IV, from the same password and salt. RC4
            // has no IV and skips the second run.
            auto key = pkcs12Kdf(Digest::Sha1, password, salt, rounds, 1, pkcs12->keySize);
            const auto iv = pkcs12->ivSize == 0 ? std::vector<std::uint8_t>()
                                                : pkcs12Kdf(Digest::Sha1, password, salt, rounds, 2,
                                                            pkcs12->ivSize);
            auto plain = opened(decryptWith(*cipher, key, iv, ciphertext));
            wipe(key);
            if (plain) {
                return plain;
            }
        }
        return std::nullopt;
    }
    if (!is(scheme, kPbes2)) {
        throw IoFailure("PKCS#12 store uses a password-based scheme that is not supported");
    }
    // PBES2 takes the password's octets as they are, so both forms of an empty one are the
    // same and one try says it all.
    DerReader kdf(parameters.next(asn1::kSequence).content);
    // The PBES2 parameters hold the key derivation first and the cipher second. The cipher is read
    // before the derivation is run because it decides how long the key must be.
    DerReader encryption(parameters.next(asn1::kSequence).content);
    const auto cipherScheme = pbes2Cipher(encryption.next(asn1::kObjectIdentifier).content);
    if (!cipherScheme) {
        throw IoFailure("PKCS#12 store uses a cipher that is not supported");
    }
    const auto iv = stringOctets(encryption.next(asn1::kOctetString));
    // OpenSSL takes the IV as a bare pointer and reads as many octets as the cipher needs, so a
    // shorter one would be read past its end.
    if (iv.size() != cipherScheme->ivSize) {
        throw Failure("an IV of the wrong size");
    }
    const auto kdfId = kdf.next(asn1::kObjectIdentifier).content;
    DerReader kdfParameters(kdf.next(asn1::kSequence).content);
    const auto salt = stringOctets(kdfParameters.next(asn1::kOctetString));
    std::vector<std::uint8_t> key;
    if (is(kdfId, kPbkdf2)) {
        const std::uint64_t iterations =
            countOf(kdfParameters.next(asn1::kInteger), "key-derivation iteration count");
        if (iterations == 0) {
            throw IoFailure("PKCS#12 store gives a key-derivation iteration count of 0");
        }
        std::size_t keySize = cipherScheme->keySize;
        // The key length is optional and is followed by an optional pseudo-random function. The
        // tag tells them apart: an INTEGER is the length, a SEQUENCE the function.
        if (!kdfParameters.atEnd() && kdfParameters.peek() == asn1::kInteger) {
            const std::uint64_t given = countOf(kdfParameters.next(), "key length");
            if (given != keySize) {
                throw IoFailure("PKCS#12 store gives a key length that does not fit its cipher");
            }
        }
        // HMAC with SHA-1 is the default that PBKDF2 defines for parameters naming no function.
        Digest prf = Digest::Sha1;
        if (!kdfParameters.atEnd()) {
            DerReader prfAlgorithm(kdfParameters.next(asn1::kSequence).content);
            const auto named = hmacDigestOfOid(prfAlgorithm.next(asn1::kObjectIdentifier).content);
            if (!named) {
                throw IoFailure(
                    "PKCS#12 store uses a pseudo-random function that is not supported");
            }
            prf = *named;
        }
        // Charges the full cost, including the number of output blocks. For AES-256 under
        // HMAC-SHA-1 that is two per iteration, so a count of 3,000,000 passes the planning check
        // but is refused here as 6,000,000.
        spend(iterations * blocks(keySize, prf));
        key = pbkdf2Hmac(prf, bytesOf(password_), salt, iterations, keySize);
    } else if (is(kdfId, kScrypt)) {
        // workOf parses the parameters again and saturates on overflow, so the amount is bounded
        // before scrypt starts.
        spend(workOf(algorithm));
        const std::uint64_t n = countOf(kdfParameters.next(asn1::kInteger), "scrypt cost");
        const std::uint64_t r = countOf(kdfParameters.next(asn1::kInteger), "scrypt block size");
        const std::uint64_t p = countOf(kdfParameters.next(asn1::kInteger), "scrypt parallelism");
        key.resize(cipherScheme->keySize);
        // Clears what earlier calls left behind, so that the message below carries only scrypt's
        // own reasons.
        ERR_clear_error();
        // The 0 after p leaves OpenSSL's default memory limit in force. OpenSSL also rejects an N
        // that is not a power of two.
        if (EVP_PBE_scrypt_ex(password_.data(), password_.size(), salt.data(), salt.size(), n, r, p,
                              0, key.data(), key.size(), nullptr, nullptr) != 1) {
            throw IoFailure(withOpenSslErrors("PKCS#12 store's scrypt parameters are refused"));
        }
    } else {
        throw IoFailure("PKCS#12 store uses a key derivation that is not supported");
    }
    const EVP_CIPHER* cipher = fetchedCipher(cipherScheme->name);
    if (cipher == nullptr) {
        throw IoFailure(withOpenSslErrors("PKCS#12 store uses a cipher that is not available"));
    }
    auto plain = opened(decryptWith(*cipher, key, iv, ciphertext));
    // The key is overwritten whether or not the decryption succeeded.
    wipe(key);
    return plain;
}

void Pkcs12Store::readSafes(std::span<const std::uint8_t> authSafe) {
    DerReader outer(authSafe);
    DerReader safes(outer.next(asn1::kSequence).content);
    // Bags point into the plaintexts, whose buffers stay where they are as the list grows.
    while (!safes.atEnd()) {
        DerReader contentInfo(safes.next(asn1::kSequence).content);
        const auto type = contentInfo.next(asn1::kObjectIdentifier).content;
        // A plain safe: its OCTET STRING holds the SafeContents directly, with no password
        // involved. Shrouded key bags inside it are still encrypted one by one.
        if (is(type, kIdData)) {
            DerReader content(contentInfo.next(asn1::contextConstructed(0)).content);
            const DerElement octets = content.next();
            if (octets.isConstructed()) {
                // A string in pieces has to be joined into a buffer the store owns, because the
                // bags keep spans rather than copies.
                plaintexts_.push_back(stringOctets(octets));
                collectBags(plaintexts_.back(), 0);
            } else {
                collectBags(octets.content, 0);
            }
            continue;
        }
        if (!is(type, kIdEncryptedData)) {
            throw IoFailure(
                "PKCS#12 store uses a protection that is not supported (public-key "
                "encrypted contents)");
        }
        if (contentInfo.atEnd()) {
            throw IoFailure("PKCS#12 store is damaged: encrypted safe without algorithm");
        }
        DerReader explicitContent(contentInfo.next(asn1::contextConstructed(0)).content);
        DerReader encryptedData(explicitContent.next(asn1::kSequence).content);
        encryptedData.next(asn1::kInteger);
        DerReader encrypted(encryptedData.next(asn1::kSequence).content);
        encrypted.next(asn1::kObjectIdentifier);
        if (encrypted.atEnd()) {
            throw IoFailure("PKCS#12 store is damaged: encrypted safe without algorithm");
        }
        const auto algorithm = encrypted.next(asn1::kSequence).encoding;
        // encryptedContent [0] IMPLICIT OCTET STRING, primitive or in pieces.
        const auto ciphertext =
            encrypted.atEnd() ? std::vector<std::uint8_t>() : stringOctets(encrypted.next());
        // Accepts a plaintext that is exactly one SEQUENCE with nothing after it, the outer shape
        // of SafeContents.
        auto plain = decrypt(algorithm, ciphertext, [](std::span<const std::uint8_t> bytes) {
            try {
                DerReader reader(bytes);
                reader.next(asn1::kSequence);
                return reader.atEnd();
            } catch (const Failure&) {
                return false;
            }
        });
        if (!plain) {
            throw IoFailure(
                withOpenSslErrors("PKCS#12 store's certificates do not open with the password"));
        }
        // The plaintext is stored before its bags are collected, so that their spans refer to the
        // buffer the store keeps and not to the local one.
        plaintexts_.push_back(std::move(*plain));
        collectBags(plaintexts_.back(), 0);
    }
}

void Pkcs12Store::collectBags(std::span<const std::uint8_t> safeContents, int depth) {
    // The outermost safe has depth 0, so depths up to 8 are accepted and the ninth level of
    // nesting throws. This bounds the recursion whatever the store contains.
    if (depth > kMaxNesting) {
        throw Failure("safes nested too deeply");
    }
    DerReader outer(safeContents);
    DerReader bags(outer.next(asn1::kSequence).content);
    while (!bags.atEnd()) {
        DerReader bag(bags.next(asn1::kSequence).content);
        const auto type = bag.next(asn1::kObjectIdentifier).content;
        const auto value = bag.next(asn1::contextConstructed(0)).content;
        std::optional<std::span<const std::uint8_t>> localKeyId;
        // The attributes are optional, and only the localKeyId among them is used.
        if (!bag.atEnd()) {
            DerReader attributes(bag.next(asn1::kSet).content);
            while (!attributes.atEnd()) {
                DerReader attribute(attributes.next(asn1::kSequence).content);
                const auto id = attribute.next(asn1::kObjectIdentifier).content;
                DerReader values(attribute.next(asn1::kSet).content);
                // The first localKeyId with an OCTET STRING value wins. Repeated ones, and those
                // of another type, are passed over.
                if (is(id, kLocalKeyId) && !localKeyId && !values.atEnd() &&
                    values.peek() == asn1::kOctetString) {
                    localKeyId = values.next().content;
                }
            }
        }
        if (is(type, kKeyBag) || is(type, kShroudedKeyBag)) {
            bags_.push_back(
                {is(type, kKeyBag) ? BagType::Key : BagType::ShroudedKey, value, localKeyId});
        } else if (is(type, kSecretBag)) {
            bags_.push_back({BagType::Secret, value, localKeyId});
        } else if (is(type, kCertBag)) {
            DerReader valueReader(value);
            DerReader certBag(valueReader.next(asn1::kSequence).content);
            // Certificates of another type are left out altogether: they get neither a bag nor a
            // slot.
            if (!is(certBag.next(asn1::kObjectIdentifier).content, kX509Certificate)) {
                continue;
            }
            DerReader explicitValue(certBag.next(asn1::contextConstructed(0)).content);
            const DerElement octets = explicitValue.next();
            // Masking out the constructed bit accepts the string both whole and in pieces.
            if ((octets.identifier & ~0x20) != asn1::kOctetString) {
                throw Failure("a certificate bag without its OCTET STRING");
            }
            // bags_.size() is the index of the bag pushed just below, and certificates_.size()
            // there is the index of this slot. Bag and slot point at each other only as long as
            // nothing else is pushed in between.
            CertificateSlot slot{bags_.size(), std::nullopt, {}};
            try {
                // Only the certificate's own element: octets after it are not part of it.
                slot.certificate = octets.isConstructed()
                                       ? Certificate::fromDer(stringOctets(octets))
                                       : Certificate::fromDer(octets.content);
            } catch (const Failure& e) {
                // Fails the store only if the entry asked for needs it.
                slot.failure = e.what();
            }
            bags_.push_back({BagType::Certificate, value, localKeyId, certificates_.size()});
            certificates_.push_back(std::move(slot));
        } else if (is(type, kSafeContentsBag)) {
            // The value of a nested safe is again a SafeContents, so the same function reads it,
            // and its bags join the flat list in file order.
            collectBags(value, depth + 1);
        }
        // CRLs and unknown bags hold no entry.
    }
}

void Pkcs12Store::listEntries() {
    // Each certificate's issuer: the first readable certificate in file order whose subject is
    // its issuer name, none for a self-issued one.
    std::unordered_map<std::string_view, std::size_t> bySubject;
    for (std::size_t c = 0; c < certificates_.size(); ++c) {
        if (const auto& certificate = certificates_[c].certificate) {
            const auto subject = certificate->subjectDer();
            // Names are compared by their exact DER octets. try_emplace keeps the entry already
            // there, so the first of several certificates with the same subject is used.
            bySubject.try_emplace(
                std::string_view(reinterpret_cast<const char*>(subject.data()), subject.size()), c);
        }
    }
    issuerOf_.assign(certificates_.size(), std::nullopt);
    for (std::size_t c = 0; c < certificates_.size(); ++c) {
        const auto& certificate = certificates_[c].certificate;
        // An unreadable certificate has no names to follow, and a self-issued one ends its chain.
        if (!certificate || certificate->isSelfIssued()) {
            continue;
        }
        const auto issuer = certificate->issuerDer();
        const auto found = bySubject.find(
            std::string_view(reinterpret_cast<const char*>(issuer.data()), issuer.size()));
        if (found != bySubject.end()) {
            issuerOf_[c] = found->second;
        }
    }
    std::unordered_map<std::string_view, std::size_t> byLocalKeyId;
    std::size_t keyBags = 0;
    for (const auto& bag : bags_) {
        if (bag.type == BagType::Certificate && bag.localKeyId) {
            // If several certificates carry the same localKeyId, the first one gets the key.
            byLocalKeyId.try_emplace(
                std::string_view(reinterpret_cast<const char*>(bag.localKeyId->data()),
                                 bag.localKeyId->size()),
                bag.certificate);
        }
        // The count decides below whether matching by public key may be tried.
        keyBags += bag.type == BagType::Key || bag.type == BagType::ShroudedKey ? 1 : 0;
    }

    std::vector<bool> inChain(certificates_.size(), false);
    // Stopping at a certificate already marked is enough, since marking it also followed its
    // issuers. It also ends the loop when two certificates name each other as issuer.
    const auto markChain = [&](std::size_t own) {
        for (std::optional<std::size_t> c = own; c && !inChain[*c]; c = issuerOf_[*c]) {
            inChain[*c] = true;
        }
    };
    for (std::size_t b = 0; b < bags_.size(); ++b) {
        const Bag& bag = bags_[b];
        if (bag.type == BagType::Secret) {
            entries_.push_back({EntryKind::SecretKey, b, b, std::nullopt});
        } else if (bag.type == BagType::Key || bag.type == BagType::ShroudedKey) {
            Entry entry{EntryKind::PrivateKey, b, b, std::nullopt};
            if (bag.localKeyId) {
                const auto found = byLocalKeyId.find(std::string_view(
                    reinterpret_cast<const char*>(bag.localKeyId->data()), bag.localKeyId->size()));
                if (found != byLocalKeyId.end()) {
                    // The certificate may be one that could not be read; chainOf then reports its
                    // failure when the entry is used.
                    entry.ownCertificate = found->second;
                }
            }
            // Matching by public key needs the key itself, so for a shrouded key this decrypts it
            // while the store is being opened, and the work is charged.
            if (!entry.ownCertificate && keyBags == 1) {
                entry.ownCertificate = certificateOfLoneKey(b);
            }
            if (entry.ownCertificate) {
                // A key in bag 3 whose certificate is in bag 1 is listed at position 1. Issuer
                // certificates do not affect the position.
                entry.position = std::min(b, certificates_[*entry.ownCertificate].bag);
                markChain(*entry.ownCertificate);
            }
            entries_.push_back(entry);
        }
    }
    for (std::size_t c = 0; c < certificates_.size(); ++c) {
        // Certificates in some key's chain are part of that key's entry; the others become entries
        // of their own, unreadable ones included.
        if (!inChain[c]) {
            entries_.push_back(
                {EntryKind::Certificate, certificates_[c].bag, certificates_[c].bag, c});
        }
    }
    // Two keys sharing one certificate can have the same position, and the stable sort then keeps
    // them in file order.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.position < b.position; });
    for (const auto& entry : entries_) {
        // kinds_ is filled after sorting, so that the same index refers to the same entry in both
        // lists.
        kinds_.push_back(entry.kind);
    }
}

// A store's only key that no localKeyId pairs: the first certificate without a localKeyId
// whose public key it is (a certificate with another localKeyId is said to be another's).
std::optional<std::size_t> Pkcs12Store::certificateOfLoneKey(std::size_t keyBag) const {
    std::optional<PrivateKey> key;
    try {
        key = readKeyBag(bags_[keyBag]);
    } catch (const IoFailure&) {
        // An IoFailure, such as an exceeded work limit or an unsupported scheme, fails the
        // opening. A key that merely does not decrypt or parse is left unpaired instead.
        throw;
    } catch (const Failure&) {
        return std::nullopt;  // the signer says why when it needs the key
    }
    for (std::size_t c = 0; c < certificates_.size(); ++c) {
        if (certificates_[c].certificate && !bags_[certificates_[c].bag].localKeyId &&
            key->matches(*certificates_[c].certificate)) {
            return c;
        }
    }
    return std::nullopt;
}

std::vector<Certificate> Pkcs12Store::chainOf(std::size_t index) const {
    // Throws std::out_of_range for an index beyond the list. Entries without a certificate, such
    // as secrets, give an empty chain.
    const Entry& entry = entries_.at(index);
    if (!entry.ownCertificate) {
        return {};
    }
    std::vector<Certificate> chain;
    std::vector<bool> taken(certificates_.size(), false);
    // The chain runs from the key's own certificate through its issuers. A certificate entry
    // yields just its one certificate. The taken flags end the walk when the issuers form a loop.
    for (std::optional<std::size_t> c = entry.ownCertificate; c && !taken[*c];
         c = entry.kind == EntryKind::PrivateKey ? issuerOf_[*c] : std::nullopt) {
        const CertificateSlot& slot = certificates_[*c];
        if (!slot.certificate) {
            // Only the first certificate can be unreadable, because issuerOf_ points to
            // certificates that were read.
            throw IoFailure(slot.failure);
        }
        chain.push_back(*slot.certificate);
        taken[*c] = true;
    }
    return chain;
}

// True when neither the localKeyId nor, for a lone key, the public key led to a certificate.
bool Pkcs12Store::holdsUnpairedPrivateKey() const {
    return std::ranges::any_of(entries_, [](const Entry& entry) {
        return entry.kind == EntryKind::PrivateKey && !entry.ownCertificate;
    });
}

PrivateKey Pkcs12Store::readKeyBag(const Bag& bag) const {
    // Stays unset for an unencrypted key bag, whose value is already the PKCS#8 structure and is
    // read in place.
    std::optional<std::vector<std::uint8_t>> plain;
    if (bag.type == BagType::ShroudedKey) {
        try {
            DerReader outer(bag.value);
            // A shrouded bag is a SEQUENCE of the encryption algorithm and the encrypted PKCS#8
            // structure.
            DerReader encrypted(outer.next(asn1::kSequence).content);
            const auto algorithm = encrypted.next(asn1::kSequence).encoding;
            const auto ciphertext = stringOctets(encrypted.next());
            plain = decrypt(algorithm, ciphertext, [](std::span<const std::uint8_t> bytes) {
                try {
                    DerReader reader(bytes);
                    reader.next(asn1::kSequence);
                    return reader.atEnd();
                } catch (const Failure&) {
                    return false;
                }
            });
        } catch (const IoFailure&) {
            // Passed on unchanged, so that certificateOfLoneKey can tell it from an ordinary
            // Failure.
            throw;
        } catch (const Failure& e) {
            throw Failure(std::string("Cannot read the private key: ") + e.what());
        }
        if (!plain) {
            // A plain Failure, not an IoFailure: the store stays usable and only this key is out
            // of reach.
            throw Failure(withOpenSslErrors("The private key does not open with the password"));
        }
    }
    try {
        auto key = PrivateKey::fromPkcs8(plain ? std::span<const std::uint8_t>(*plain) : bag.value);
        if (plain) {
            // The decrypted PKCS#8 octets are wiped once parsed, and likewise on the failure path
            // below.
            wipe(*plain);
        }
        return key;
    } catch (const Failure& e) {
        if (plain) {
            wipe(*plain);
        }
        throw Failure(std::string("Cannot read the private key: ") + e.what());
    }
}

PrivateKey Pkcs12Store::unlockPrivateKey(std::size_t index) const {
    // Checks the index as well as the kind, so a position past the end gives the same Failure as
    // an entry without a key.
    if (index >= entries_.size() || entries_[index].kind != EntryKind::PrivateKey) {
        throw Failure("The PKCS#12 entry holds no private key");
    }
    // Errors left on this thread by earlier OpenSSL calls would otherwise be quoted as the reason
    // the key does not open.
    ERR_clear_error();
    // The key is decrypted afresh on each call, and its work is added to the same total that
    // opening the store began.
    return readKeyBag(bags_[entries_[index].bag]);
}

}  // namespace orv
