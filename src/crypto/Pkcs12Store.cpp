/*
 * Turns the bytes of a PKCS#12 store into an ordered list of entries and decrypts single private
 * keys later, on request. open parses the structure, checks the MAC, unpacks the safes and lists
 * the entries, in that order: the MAC check settles which form of an empty password later
 * decryptions try first, and the listing walks the unpacked safes. safes_ owns the bags, while
 * keyBagOfEntry_ only points into them so that unlockPrivateKey finds a key by its entry index.
 */
#include "crypto/Pkcs12Store.hpp"

#include "crypto/CryptoFacility.hpp"
#include "crypto/DerReader.hpp"
#include "crypto/DerWriter.hpp"
#include "crypto/OpenSslError.hpp"
#include "support/Failure.hpp"

#include <openssl/err.h>
#include <openssl/objects.h>

#include <algorithm>
#include <climits>
#include <optional>

namespace orv {
namespace {

// A store that asks for more key-derivation rounds than this is refused rather than left to
// occupy a worker for minutes.
constexpr long kMaxIterations = 5'000'000;

// One bag taken out of the safes; its index in the list is its place in file order. safeBag is
// borrowed from the stacks in safes_ and lives as long as they do.
struct Bag {
    const PKCS12_SAFEBAG* safeBag;
    int type;  // NID_keyBag, NID_pkcs8ShroudedKeyBag, NID_secretBag or NID_certBag
    std::optional<std::vector<std::uint8_t>> localKeyId;
    std::optional<Certificate> certificate;  // for a certificate bag
};

// A missing attribute, or one that is no OCTET STRING, gives nullopt, which leaves a key without a
// certificate in listEntries.
std::optional<std::vector<std::uint8_t>> localKeyIdOf(const PKCS12_SAFEBAG& bag) {
    const ASN1_TYPE* id = PKCS12_SAFEBAG_get0_attr(&bag, NID_localKeyID);
    if (id == nullptr || id->type != V_ASN1_OCTET_STRING) {
        return std::nullopt;
    }
    const unsigned char* data = ASN1_STRING_get0_data(id->value.octet_string);
    return std::vector<std::uint8_t>(data, data + ASN1_STRING_length(id->value.octet_string));
}

// The certificate exactly as the bag holds it: the OCTET STRING of its CertBag.
Certificate certificateOf(const PKCS12_SAFEBAG& bag) {
    // The bag is encoded again and walked from the outside in: a SafeBag is a SEQUENCE of a type
    // identifier and a [0] value, and the CertBag inside has the same shape. The identifiers must
    // be read past to reach the [0] elements.
    const auto der = toDer(bag, i2d_PKCS12_SAFEBAG);
    DerReader outer(der);
    DerReader safeBag(outer.next(asn1::kSequence).content);
    safeBag.next(asn1::kObjectIdentifier);
    DerReader explicitValue(safeBag.next(asn1::contextConstructed(0)).content);
    DerReader certBag(explicitValue.next(asn1::kSequence).content);
    certBag.next(asn1::kObjectIdentifier);
    DerReader certValue(certBag.next(asn1::contextConstructed(0)).content);
    return Certificate::fromDer(certValue.next(asn1::kOctetString).content);
}

// Nested safe contents are entered on the spot, which keeps file order. A key, a nested safe with
// two certificates and then a secret get the indexes 0, 1, 2 and 3.
void collectBags(const STACK_OF(PKCS12_SAFEBAG) & safe, std::vector<Bag>& bags) {
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(&safe); ++i) {
        const PKCS12_SAFEBAG& bag = *sk_PKCS12_SAFEBAG_value(&safe, i);
        const int type = PKCS12_SAFEBAG_get_nid(&bag);
        switch (type) {
            case NID_keyBag:
            case NID_pkcs8ShroudedKeyBag:
            case NID_secretBag:
                bags.push_back({&bag, type, localKeyIdOf(bag), std::nullopt});
                break;
            case NID_certBag:
                if (PKCS12_SAFEBAG_get_bag_nid(&bag) == NID_x509Certificate) {
                    bags.push_back({&bag, type, localKeyIdOf(bag), certificateOf(bag)});
                }
                break;
            case NID_safeContentsBag:
                collectBags(*PKCS12_SAFEBAG_get0_safes(&bag), bags);
                break;
            default:  // CRLs and unknown bags hold no entry
                break;
        }
    }
}

// The bags of a key's chain: its own certificate, then the issuers by name, each the first in
// file order, no bag twice.
std::vector<std::size_t> chainFrom(const std::vector<Bag>& bags, std::size_t own) {
    // bags[own] must hold a certificate. The walk also ends when no issuer is found, so a chain
    // may stay incomplete. With a leaf at 0, a root at 1 and an intermediate at 2 the result is
    // {0, 2, 1}. Passing over bags already in the chain keeps two certificates that name each
    // other as issuer from looping forever.
    std::vector<std::size_t> chain{own};
    while (!bags[chain.back()].certificate->isSelfIssued()) {
        const Certificate& current = *bags[chain.back()].certificate;
        std::size_t issuer = 0;
        while (issuer < bags.size() &&
               (!bags[issuer].certificate || !current.isIssuedBy(*bags[issuer].certificate) ||
                std::find(chain.begin(), chain.end(), issuer) != chain.end())) {
            ++issuer;
        }
        if (issuer == bags.size()) {
            break;
        }
        chain.push_back(issuer);
    }
    return chain;
}

// The iteration field is optional with a default of 1, so an absent one means a single round.
// ASN1_INTEGER_get gives -1 for a number that does not fit a long, which checkIterations refuses
// as negative.
long iterationsOf(const ASN1_INTEGER* iterations) {
    return iterations == nullptr ? 1 : ASN1_INTEGER_get(iterations);
}

// The key-derivation rounds that a password-based scheme asks for; 0 when it names none.
long iterationsOf(const X509_ALGOR& algorithm) {
    if (algorithm.parameter == nullptr || algorithm.parameter->type != V_ASN1_SEQUENCE) {
        return 0;
    }
    // Schemes other than PBES2 are read as keeping the count directly in their parameter; in PBES2
    // it sits one level deeper, in the parameter of its key-derivation function.
    if (OBJ_obj2nid(algorithm.algorithm) != NID_pbes2) {
        std::unique_ptr<PBEPARAM, OpenSslFree<&PBEPARAM_free>> pbe(static_cast<PBEPARAM*>(
            ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), algorithm.parameter)));
        return pbe ? iterationsOf(pbe->iter) : 0;
    }
    std::unique_ptr<PBE2PARAM, OpenSslFree<&PBE2PARAM_free>> pbes2(static_cast<PBE2PARAM*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm.parameter)));
    if (!pbes2 || pbes2->keyfunc == nullptr || pbes2->keyfunc->parameter == nullptr ||
        OBJ_obj2nid(pbes2->keyfunc->algorithm) != NID_id_pbkdf2) {
        return 0;
    }
    std::unique_ptr<PBKDF2PARAM, OpenSslFree<&PBKDF2PARAM_free>> pbkdf2(static_cast<PBKDF2PARAM*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbes2->keyfunc->parameter)));
    return pbkdf2 ? iterationsOf(pbkdf2->iter) : 0;
}

void checkIterations(long iterations) {
    if (iterations > kMaxIterations || iterations < 0) {
        throw IoFailure("PKCS#12 store asks for " + std::to_string(iterations) +
                        " key-derivation iterations, more than the " +
                        std::to_string(kMaxIterations) + " allowed");
    }
}

}  // namespace

Pkcs12Store Pkcs12Store::open(std::span<const std::uint8_t> bytes, std::string password) {
    CryptoFacility::makeReady();
    if (bytes.size() > INT_MAX || password.size() > INT_MAX) {
        throw IoFailure("PKCS#12 store or password too large");
    }
    // Errors left on this thread's queue by earlier calls would otherwise be reported as reasons
    // for a failure here.
    ERR_clear_error();
    const unsigned char* in = bytes.data();
    Pkcs12Ptr p12(d2i_PKCS12(nullptr, &in, static_cast<long>(bytes.size())));
    if (!p12) {
        throw IoFailure(withOpenSslErrors("Not a PKCS#12 store"));
    }
    Pkcs12Store store(std::move(p12), std::move(password));
    store.verifyMac();
    store.decryptSafes();
    store.listEntries();
    return store;
}

Pkcs12Store::Pkcs12Store(Pkcs12Ptr p12, std::string password)
    : p12_(std::move(p12)), password_(std::move(password)) {}

// Moving hands over the stacks without moving the bags themselves, so the pointers in
// keyBagOfEntry_ stay valid in the new store.
Pkcs12Store::Pkcs12Store(Pkcs12Store&&) noexcept = default;
Pkcs12Store& Pkcs12Store::operator=(Pkcs12Store&&) noexcept = default;
Pkcs12Store::~Pkcs12Store() = default;

// A non-empty password has one form. The two forms of an empty one give different keys in
// PKCS#12's own key derivation, so both are offered. The pointers refer to password_ or to
// literals and must not be kept beyond a move or the end of the store.
std::vector<Pkcs12Store::PasswordForm> Pkcs12Store::passwordForms() const {
    if (!password_.empty()) {
        return {{password_.c_str(), static_cast<int>(password_.size())}};
    }
    const PasswordForm terminator{"", 0};  // OpenSSL turns this into the two zero octets
    const PasswordForm noBytes{nullptr, 0};
    if (emptyAsNoBytes_) {
        return {noBytes, terminator};
    }
    return {terminator, noBytes};
}

// A store without a MAC passes here; a wrong password then shows only when something encrypted
// fails to open.
void Pkcs12Store::verifyMac() {
    if (!PKCS12_mac_present(p12_.get())) {
        return;
    }
    const ASN1_INTEGER* iterations = nullptr;
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, p12_.get());
    checkIterations(iterationsOf(iterations));
    for (const PasswordForm form : passwordForms()) {
        if (PKCS12_verify_mac(p12_.get(), form.text, form.length) == 1) {
            // Recorded so that passwordForms puts the matching form first from here on; with a
            // non-empty password the flag stays false.
            emptyAsNoBytes_ = password_.empty() && form.text == nullptr;
            ERR_clear_error();
            return;
        }
    }
    // A MAC that does not match raises nothing of its own: name it in OpenSSL's words.
    ERR_raise(ERR_LIB_PKCS12, PKCS12_R_MAC_VERIFY_FAILURE);
    throw IoFailure(withOpenSslErrors("PKCS#12 store does not open with the password"));
}

void Pkcs12Store::decryptSafes() {
    Pkcs7StackPtr authSafes(PKCS12_unpack_authsafes(p12_.get()));
    if (!authSafes) {
        throw IoFailure(withOpenSslErrors("PKCS#12 store is damaged"));
    }
    for (int i = 0; i < sk_PKCS7_num(authSafes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(authSafes.get(), i);
        SafeBagStackPtr bags;
        if (PKCS7_type_is_data(safe)) {
            bags.reset(PKCS12_unpack_p7data(safe));
        } else if (PKCS7_type_is_encrypted(safe)) {
            if (safe->d.encrypted == nullptr || safe->d.encrypted->enc_data == nullptr ||
                safe->d.encrypted->enc_data->algorithm == nullptr) {
                throw IoFailure("PKCS#12 store is damaged: encrypted safe without algorithm");
            }
            checkIterations(iterationsOf(*safe->d.encrypted->enc_data->algorithm));
            // A failed attempt can leave errors on the queue. They are cleared once another form
            // works and kept for the message when none does.
            for (const PasswordForm form : passwordForms()) {
                bags.reset(PKCS12_unpack_p7encdata(safe, form.text, form.length));
                if (bags) {
                    ERR_clear_error();
                    break;
                }
            }
            if (!bags) {
                throw IoFailure(withOpenSslErrors(
                    "PKCS#12 store's certificates do not open with the password"));
            }
        } else {
            throw IoFailure(
                "PKCS#12 store uses a protection that is not supported (public-key "
                "encrypted contents)");
        }
        if (!bags) {
            throw IoFailure(withOpenSslErrors("PKCS#12 store is damaged"));
        }
        safes_.push_back(std::move(bags));
    }
}

void Pkcs12Store::listEntries() {
    std::vector<Bag> bags;
    for (const auto& safe : safes_) {
        collectBags(*safe, bags);
    }
    struct Placed {
        std::size_t position;
        Entry entry;
        const PKCS12_SAFEBAG* keyBag;
    };
    std::vector<Placed> placed;
    std::vector<bool> inChain(bags.size(), false);
    for (std::size_t k = 0; k < bags.size(); ++k) {
        const Bag& key = bags[k];
        if (key.type == NID_secretBag) {
            placed.push_back({k, {EntryKind::SecretKey, {}}, nullptr});
            continue;
        }
        if (key.type == NID_certBag) {
            continue;
        }
        Placed entry{k, {EntryKind::PrivateKey, {}}, key.safeBag};
        const auto own = std::find_if(bags.begin(), bags.end(), [&](const Bag& bag) {
            // Without the test of key.localKeyId, a key without an id would match the first
            // certificate without one, because two empty optionals compare equal.
            return bag.certificate && key.localKeyId && bag.localKeyId == key.localKeyId;
        });
        if (own != bags.end()) {
            const auto chain = chainFrom(bags, static_cast<std::size_t>(own - bags.begin()));
            // A key at 3 with its certificate at 1 stands at 1; a key at 0 with its certificate at
            // 2 stays at 0.
            entry.position = std::min(k, chain.front());
            for (const std::size_t index : chain) {
                entry.entry.chain.push_back(*bags[index].certificate);
                inChain[index] = true;
            }
        }
        placed.push_back(std::move(entry));
    }
    // This waits until all chains are known, so that a certificate standing before its key is not
    // listed on its own.
    for (std::size_t c = 0; c < bags.size(); ++c) {
        if (bags[c].certificate && !inChain[c]) {
            placed.push_back({c, {EntryKind::Certificate, {*bags[c].certificate}}, nullptr});
        }
    }
    // Keys that share a certificate can have equal positions; the stable sort leaves them in file
    // order.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.position < b.position; });
    for (auto& p : placed) {
        entries_.push_back(std::move(p.entry));
        keyBagOfEntry_.push_back(p.keyBag);
    }
}

EvpPkeyPtr Pkcs12Store::unlockPrivateKey(std::size_t index) const {
    const PKCS12_SAFEBAG* bag = index < keyBagOfEntry_.size() ? keyBagOfEntry_[index] : nullptr;
    if (bag == nullptr) {
        throw Failure("The PKCS#12 entry holds no private key");
    }
    ERR_clear_error();
    // Owns the decrypted key while info points to it. For an unencrypted key bag it stays empty
    // and info borrows from the bag.
    Pkcs8InfoPtr shrouded;
    const PKCS8_PRIV_KEY_INFO* info = nullptr;
    if (PKCS12_SAFEBAG_get_nid(bag) == NID_keyBag) {
        info = PKCS12_SAFEBAG_get0_p8inf(bag);
    } else {
        const X509_ALGOR* algorithm = nullptr;
        X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
        if (algorithm != nullptr) {
            checkIterations(iterationsOf(*algorithm));
        }
        for (const PasswordForm form : passwordForms()) {
            shrouded.reset(PKCS12_decrypt_skey(bag, form.text, form.length));
            if (shrouded) {
                ERR_clear_error();
                break;
            }
        }
        info = shrouded.get();
    }
    if (info == nullptr) {
        throw Failure(withOpenSslErrors("The private key does not open with the password"));
    }
    EvpPkeyPtr key(EVP_PKCS82PKEY(info));
    if (!key) {
        throw Failure(withOpenSslErrors("Cannot read the private key"));
    }
    return key;
}

}  // namespace orv
