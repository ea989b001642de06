// A PKCS#12 store as a signing request opens it: the first entry's certificate summary, then
// the signer's key opening and signing. The input is one octet giving the password's length,
// the password, and the store.

#include "FuzzSupport.hpp"

#include "crypto/CryptoFacility.hpp"
#include "service/OrvLocalCryptoSigner.hpp"
#include "service/PfxSlotManager.hpp"
#include "support/Base64.hpp"
#include "support/Failure.hpp"

#include <openssl/asn1err.h>
#include <openssl/cms.h>
#include <openssl/err.h>

#include <array>
#include <memory>

namespace {

// OpenSSL's decoder takes name values of the string types only, while a certificate may hold any
// type there, which the loader then shows as #hex: such a signature is well formed even though
// OpenSSL cannot read it.
bool refusesOnlyANameValueType() {
    bool nameValue = false;
    while (const unsigned long code = ERR_get_error()) {
        const int reason = ERR_GET_REASON(code);
        nameValue = nameValue || reason == ASN1_R_MSTRING_WRONG_TAG ||
                    reason == ASN1_R_MSTRING_NOT_UNIVERSAL;
    }
    return nameValue;
}

// The signature must be one whole CMS structure, whatever the store held.
void checkCms(const std::string& signatureBase64) {
    const auto der = orv::decodeBase64(signatureBase64);
    const unsigned char* cursor = der.data();
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
        d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())),
        &CMS_ContentInfo_free);
    if (!cms && refusesOnlyANameValueType()) {
        return;
    }
    if (!cms || cursor != der.data() + der.size()) {
        orv::fuzz::broken("the signature is no single CMS structure");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = orv::CryptoFacility::makeReady();
    (void)ready;
    orv::fuzz::quietLogs();
    if (size == 0) {
        return 0;
    }
    const std::size_t passwordLength = std::min<std::size_t>(data[0], size - 1);
    const std::string password(reinterpret_cast<const char*>(data + 1), passwordLength);
    const std::span<const std::uint8_t> store(data + 1 + passwordLength, size - 1 - passwordLength);
    try {
        const auto certInfo = orv::PfxSlotManager().extractCertInfo(store, password);
        certInfo.getCommonName();
        certInfo.getOrganization();
        constexpr std::array<std::uint8_t, 32> digest{1, 2, 3};
        checkCms(orv::OrvLocalCryptoSigner().signHash(digest, store, password).signatureBase64);
    } catch (const orv::Failure&) {
        // The request's 500 answer with the failure's message.
    }
    return 0;
}
