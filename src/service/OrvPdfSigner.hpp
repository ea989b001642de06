#pragma once

#include "service/LocalAuditService.hpp"
#include "service/MachineIdService.hpp"
#include "service/OrvLocalCryptoSigner.hpp"
#include "service/PfxContext.hpp"
#include "service/SignatureAppearance.hpp"
#include "service/SignatureBox.hpp"
#include "support/Base64.hpp"
#include "support/Clock.hpp"

#include <boost/json/array.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QPDFObjectHandle;

namespace spdlog {
class logger;
}  // namespace spdlog

namespace orv {

class InteractiveForm;
class PdfDocument;

// Signs a PDF document once, shown in every requested box, as an incremental
// update.
class OrvPdfSigner {
  public:
    OrvPdfSigner(const OrvLocalCryptoSigner& cryptoSigner, LocalAuditService& auditService,
                 const MachineIdService& machineIdService, Clock clock = systemClock());

    // signatures: the request's boxes as received; the texts are empty when not
    // given. Returns the signed document as Base64.
    std::string signPdfMultiplePages(const PfxContext& context, std::string_view pdfBase64,
                                     const boost::json::array& signatures,
                                     const std::string& erpUsername, const std::string& designation,
                                     const std::string& department, const std::string& customReason,
                                     const std::string& customLocation);

    // The same signing for a document whose Base64 text was decoded as it arrived; a failure
    // of that decoding is raised where the document is decoded. Answers the signed octets.
    std::vector<std::uint8_t> signDocument(const PfxContext& context, Base64Decoder pdf,
                                           const boost::json::array& signatures,
                                           const std::string& erpUsername,
                                           const std::string& designation,
                                           const std::string& department,
                                           const std::string& customReason,
                                           const std::string& customLocation);

  private:
    // What one request signs with; it travels with the call and is never kept.
    struct SigningValues {
        std::span<const std::uint8_t> pfxBytes;
        const std::string& pfxPassword;
        std::string certCN;
        std::string certOrg;
    };

    void removeAutoCreatedSignatureField(PdfDocument& doc, InteractiveForm& acroForm,
                                         const QPDFObjectHandle& signature) const;
    void addVisualSignatureField(PdfDocument& doc, const SignatureBox& box,
                                 const QPDFObjectHandle& signature, const SignerTexts& texts);
    std::vector<std::uint8_t> sign(const std::vector<std::span<const std::uint8_t>>& content,
                                   const SigningValues& values) const;

    const std::shared_ptr<spdlog::logger> log_;
    const OrvLocalCryptoSigner& cryptoSigner_;
    LocalAuditService& auditService_;
    const MachineIdService& machineIdService_;
    Clock clock_;
    SignatureAppearance appearance_;
    std::atomic<std::int32_t> fieldCounter_{0};
};

}  // namespace orv
