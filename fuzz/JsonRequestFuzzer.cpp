// A request body as the service takes it: through the JSON reader with its limits and the
// controller's plan of the keys it reads, then through the controller's checks of them.

#include "FuzzSupport.hpp"

#include "controller/OrvSignController.hpp"
#include "crypto/CryptoFacility.hpp"
#include "json/JsonRequestReader.hpp"
#include "support/Failure.hpp"

#include <memory>

namespace {

struct Service {
    orv::PfxSlotManager pfxSlotManager;
    orv::OrvLocalCryptoSigner cryptoSigner;
    orv::LocalAuditService auditService{orv::fuzz::processDirectory().string(), 90};
    orv::MachineIdService machineIdService{[](const std::string&) { return true; }};
    orv::OrvPdfSigner pdfSigner{cryptoSigner, auditService, machineIdService};
    orv::OrvSignController controller{pfxSlotManager, pdfSigner, machineIdService};
    orv::JsonRequestReader reader;

    Service() {
        orv::CryptoFacility::makeReady();
        auditService.init();
        machineIdService.init();
    }
};

Service& service() {
    static Service instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& s = service();
    orv::fuzz::quietLogs();
    try {
        const auto answer =
            s.controller.signBody(s.reader, {reinterpret_cast<const char*>(data), size});
        if (answer.status != 200 && answer.status != 400 && answer.status != 500) {
            orv::fuzz::broken("the controller answered a status outside its API");
        }
        if (answer.status == 200) {
            // Keeps the audit file of a long run from growing without end.
            std::error_code ignored;
            std::filesystem::remove(orv::fuzz::processDirectory() / "audit.log", ignored);
        }
    } catch (const orv::JsonReadFailure&) {
        // Answered 400 with the error document.
    } catch (const orv::InvalidArgumentFailure&) {
        // A known key of the wrong type: the HTTP layer's 500 answer.
    }
    return 0;
}
