/*
 * Encrypts strings and stream data with the file key and methods that QPDF reports for an opened
 * document. of() maps those methods once; encryptString and encryptStream differ only in which one
 * they pass to encrypt(), which derives the object's key and hands it to rc4 or aesCbc. The
 * members are not changed after construction, so one instance can serve many objects.
 */
#include "pdf/DocumentEncryption.hpp"

#include "crypto/OpenSslError.hpp"
#include "support/Failure.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <qpdf/QPDFCryptoProvider.hh>

#include <memory>

namespace orv {
namespace {

constexpr std::size_t kAesBlock = 16;

[[noreturn]] void failWithOpenSsl(const std::string& what) {
    throw IoFailure(withOpenSslErrors(what));
}

// RC4 adds neither padding nor an initialisation vector, so the result is as long as the input.
// The cipher state advances with the bytes, so each call starts again from the key.
std::string rc4(std::string_view key, std::string_view plain) {
    auto cipher = QPDFCryptoProvider::getImpl();
    cipher->RC4_init(reinterpret_cast<const unsigned char*>(key.data()),
                     static_cast<int>(key.size()));
    std::string out(plain.size(), '\0');
    cipher->RC4_process(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                        reinterpret_cast<unsigned char*>(out.data()));
    cipher->RC4_finalize();
    return out;
}

// The result is the random vector followed by the padded ciphertext, the layout PDF readers
// expect. OpenSSL takes the key length from the cipher type, not from key.size(), so the key must
// hold 16 bytes for AES-128 and 32 for AES-256.
std::string aesCbc(const EVP_CIPHER* type, std::string_view key, std::string_view plain) {
    // Room for the vector, the data and at most one block of padding. iv and body point into this
    // buffer, so it must not be resized until encryption is done.
    std::string out(kAesBlock + plain.size() + kAesBlock, '\0');
    auto* iv = reinterpret_cast<unsigned char*>(out.data());
    if (RAND_bytes(iv, static_cast<int>(kAesBlock)) != 1) {
        failWithOpenSsl("Cannot make an initialisation vector");
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    int written = 0;
    int finalWritten = 0;
    auto* body = iv + kAesBlock;
    if (!context ||
        EVP_EncryptInit_ex(context.get(), type, nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), iv) != 1 ||
        EVP_EncryptUpdate(context.get(), body, &written,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), body + written, &finalWritten) != 1) {
        failWithOpenSsl("Cannot encrypt the document's data");
    }
    // Cuts off the unused room: 20 bytes of input pad to 32, so 48 of the 52 reserved bytes stay.
    // Empty input still gives one padding block, 32 bytes in all.
    out.resize(kAesBlock + static_cast<std::size_t>(written + finalWritten));
    return out;
}

}  // namespace

std::optional<DocumentEncryption> DocumentEncryption::of(QPDF& qpdf) {
    int revision = 0;
    int permissions = 0;
    int version = 0;
    QPDF::encryption_method_e streams = QPDF::e_none;
    QPDF::encryption_method_e strings = QPDF::e_none;
    QPDF::encryption_method_e files = QPDF::e_none;
    if (!qpdf.isEncrypted(revision, permissions, version, streams, strings, files)) {
        return std::nullopt;
    }
    const auto method = [version](QPDF::encryption_method_e reported) {
        // Before version 4 there are no crypt filters and everything is RC4.
        if (version < 4) {
            return Method::Rc4;
        }
        switch (reported) {
            case QPDF::e_none:
                return Method::Identity;
            case QPDF::e_rc4:
                return Method::Rc4;
            case QPDF::e_aes:
                return Method::Aes128;
            case QPDF::e_aesv3:
                return Method::Aes256;
            default:
                // An unknown method stops here, before any object could be written in a form that
                // does not match the document.
                throw IoFailure("The document's encryption method is not supported");
        }
    };
    return DocumentEncryption(qpdf.getEncryptionKey(), version, revision, method(strings),
                              method(streams));
}

DocumentEncryption::DocumentEncryption(std::string fileKey, int version, int revision,
                                       Method strings, Method streams)
    : fileKey_(std::move(fileKey)),
      version_(version),
      revision_(revision),
      strings_(strings),
      streams_(streams) {}

std::string DocumentEncryption::encryptString(std::string_view plain, QPDFObjGen object) const {
    return encrypt(strings_, plain, object);
}

std::string DocumentEncryption::encryptStream(std::string_view plain, QPDFObjGen object) const {
    return encrypt(streams_, plain, object);
}

std::string DocumentEncryption::encrypt(Method method, std::string_view plain,
                                        QPDFObjGen object) const {
    // Identity data is stored as it is, so no key is derived.
    if (method == Method::Identity) {
        return std::string(plain);
    }
    const bool aes = method != Method::Rc4;
    // Below version 5 the key depends on the object and generation numbers, so the caller must
    // pass the object that will hold the data; under another number it would not decrypt. From
    // version 5 on, QPDF returns the file key itself.
    const std::string key = QPDF::compute_data_key(fileKey_, object.getObj(), object.getGen(), aes,
                                                   version_, revision_);
    switch (method) {
        case Method::Rc4:
            return rc4(key, plain);
        case Method::Aes128:
            return aesCbc(EVP_aes_128_cbc(), key, plain);
        default:
            return aesCbc(EVP_aes_256_cbc(), key, plain);
    }
}

}  // namespace orv
