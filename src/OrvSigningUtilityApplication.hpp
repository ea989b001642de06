#pragma once

#include "config/SecurityConfig.hpp"
#include "controller/OrvSignController.hpp"
#include "http/HttpServer.hpp"
#include "service/LocalAuditService.hpp"
#include "service/MachineIdService.hpp"
#include "service/OrvLocalCryptoSigner.hpp"
#include "service/OrvPdfSigner.hpp"
#include "service/PfxSlotManager.hpp"
#include "settings/ServiceSettings.hpp"

#include <cstdint>
#include <utility>

namespace orv {

// The process entry and start-up of the signing service.
class OrvSigningUtilityApplication {
  public:
    // Runs the start-up and serves until SIGINT, SIGTERM or SIGHUP ends the process at once
    // (exit status 128 plus the signal). Returns 1 after a failed start, logged at ERROR.
    static int main(int argc, char** argv);

    // Creates the components in their order with their start-up work, builds the filter chain
    // and binds the port; serving once constructed. Throws when the start fails.
    explicit OrvSigningUtilityApplication(const ServiceSettings& settings);

    std::uint16_t port() const { return server_.port(); }

  private:
    // A component whose start-up work runs as soon as it is made, before the next is created.
    template <class Component>
    struct Initialized : Component {
        template <class... Arguments>
        explicit Initialized(Arguments&&... arguments)
            : Component(std::forward<Arguments>(arguments)...) {
            Component::init();
        }
    };

    Initialized<MachineIdService> machineIdService_;
    Initialized<LocalAuditService> auditService_;
    PfxSlotManager pfxSlotManager_;
    OrvLocalCryptoSigner cryptoSigner_;
    OrvPdfSigner pdfSigner_;
    OrvSignController controller_;
    SecurityConfig securityConfig_;
    HttpServer server_;
};

}  // namespace orv
