// The two openings of a PKCS#12 store that every signing request makes, single-threaded and on
// 15 threads at once, side by side:
//
// loader: PfxSlotManager::extractCertInfo, the store opened and the first entry's certificate
//   summarised (MAC, certificate decryption, certificate reading).
// signer: OrvLocalCryptoSigner::signHash, the store opened again, the private key decrypted and
//   read, the RSA signature and the CMS (its log lines switched off).
//
// Time is wall-clock per call (UseRealTime); with 15 threads, items_per_second is the
// throughput of all threads together, to compare with 15 x the single-threaded rate.
#include "crypto/CryptoFacility.hpp"
#include "crypto/OpenSslHandles.hpp"
#include "service/OrvLocalCryptoSigner.hpp"
#include "service/PfxSlotManager.hpp"
#include "support/Logging.hpp"

#include <benchmark/benchmark.h>
#include <openssl/x509v3.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* kPassword = "bench";

orv::X509Ptr certificate(const char* commonName, EVP_PKEY& subjectKey, EVP_PKEY& issuerKey,
                         const X509* issuer, long serial) {
    orv::X509Ptr cert(X509_new());
    X509_set_version(cert.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Orv Bench Traders"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert.get(), &subjectKey);
    if (X509_sign(cert.get(), &issuerKey, EVP_sha256()) <= 0) {
        throw std::runtime_error("cannot sign a bench certificate");
    }
    return cert;
}

// An RSA-2048 signer with a chain of three in a PKCS#12 file with OpenSSL's default protection
// (AES-256-CBC with PBKDF2, 2048 iterations, SHA-256 MAC).
std::vector<std::uint8_t> makeStore() {
    orv::EvpPkeyPtr caKey(EVP_RSA_gen(2048));
    orv::EvpPkeyPtr key(EVP_RSA_gen(2048));
    const auto root = certificate("Bench Root", *caKey, *caKey, nullptr, 1);
    const auto intermediate = certificate("Bench Intermediate", *caKey, *caKey, root.get(), 2);
    const auto leaf = certificate("Bench Signer", *key, *caKey, intermediate.get(), 3);
    STACK_OF(X509)* chain = sk_X509_new_null();
    sk_X509_push(chain, intermediate.get());
    sk_X509_push(chain, root.get());
    orv::Pkcs12Ptr store(
        PKCS12_create(kPassword, "bench", key.get(), leaf.get(), chain, 0, 0, 0, 0, 0));
    sk_X509_free(chain);
    if (!store) {
        throw std::runtime_error("cannot make the bench PKCS#12 file");
    }
    return orv::toDer(*store, i2d_PKCS12);
}

const std::vector<std::uint8_t>& store() {
    static const auto bytes = [] {
        orv::CryptoFacility::makeReady();
        orv::componentLogger("OrvLocalCryptoSigner")->set_level(spdlog::level::warn);
        return makeStore();
    }();
    return bytes;
}

void loader(benchmark::State& state) {
    const auto& bytes = store();
    const orv::PfxSlotManager manager;
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.extractCertInfo(bytes, kPassword));
    }
    state.SetItemsProcessed(state.iterations());
}

void signer(benchmark::State& state) {
    const auto& bytes = store();
    const orv::OrvLocalCryptoSigner crypto;
    const std::vector<std::uint8_t> digest(32, 0x5A);
    for (auto _ : state) {
        benchmark::DoNotOptimize(crypto.signHash(digest, bytes, kPassword));
    }
    state.SetItemsProcessed(state.iterations());
}

// The store is made before any thread starts timing.
const bool kMade = (store(), true);

}  // namespace

BENCHMARK(loader)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(15);
BENCHMARK(signer)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(15);
