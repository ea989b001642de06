#pragma once

#include "service/LocalAuditService.hpp"
#include "service/MachineIdService.hpp"
#include "service/OrvLocalCryptoSigner.hpp"
#include "service/PfxContext.hpp"

#include <boost/json/array.hpp>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

// Signs a PDF document once, shown in every requested box, as an incremental update.
class OrvPdfSigner {
public:
    OrvPdfSigner(const OrvLocalCryptoSigner& cryptoSigner, LocalAuditService& auditService,
                 const MachineIdService& machineIdService);

    // signatures: the request's boxes as received; the texts are empty when not given.
    std::string signPdfMultiplePages(const PfxContext& context, std::string_view pdfBase64,
                                     const boost::json::array& signatures,
                                     const std::string& erpUsername, const std::string& designation,
                                     const std::string& department, const std::string& customReason,
                                     const std::string& customLocation);

private:
    const OrvLocalCryptoSigner& cryptoSigner_;
    LocalAuditService& auditService_;
    const MachineIdService& machineIdService_;
    std::atomic<std::int32_t> fieldCounter_{0};
};

}  // namespace orv
