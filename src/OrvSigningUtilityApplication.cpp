/*
 * Starts the signing service, wires its components together and holds the main thread until a stop
 * signal arrives. main prepares the process (signals, crypto, descriptor limit, settings, log
 * file) and then constructs the application, whose Components build the services, the controller
 * and finally the server. A request passes from the server through a route handler into the
 * controller, which the handlers hold by reference, so the controller has to outlive the server. A
 * failed start is logged and returns 1, while a stop signal ends the process without running
 * destructors.
 */
#include "OrvSigningUtilityApplication.hpp"

#include "config/SecurityConfig.hpp"
#include "controller/OrvSignController.hpp"
#include "crypto/CryptoFacility.hpp"
#include "http/HttpServer.hpp"
#include "json/JsonRequestReader.hpp"
#include "service/LocalAuditService.hpp"
#include "service/MachineIdService.hpp"
#include "service/OrvLocalCryptoSigner.hpp"
#include "service/OrvPdfSigner.hpp"
#include "service/PfxSlotManager.hpp"
#include "settings/EmbeddedSettings.hpp"
#include "settings/ServiceSettings.hpp"
#include "support/Logging.hpp"
#include "support/ServiceLog.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <csignal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

namespace orv {
namespace {

namespace http = boost::beast::http;

// Only the reader's refusal becomes a 400 here; any other exception from the controller goes on to
// the caller unchanged.
JsonAnswer signRequest(const OrvSignController& controller, const JsonRequestReader& reader,
                       HttpRequest request) {
    try {
        return controller.signBody(reader, std::move(request.body));
    } catch (const JsonReadFailure& failure) {
        throw HttpStatusFailure(400, failure.what());
    }
}

// The handlers keep a reference to the controller, so the routes must not be used after it is
// gone. The reader belongs to the signing handler itself.
Routes apiRoutes(const OrvSignController& controller) {
    Routes routes;
    routes
        .add(http::verb::post, "/orv/sign", Routes::Consumes::json,
             [&controller, reader = JsonRequestReader()](HttpRequest request) {
                 return signRequest(controller, reader, std::move(request));
             })
        .add(http::verb::get, "/orv/status", Routes::Consumes::nothing,
             [&controller](HttpRequest) { return controller.status(); });
    return routes;
}

SecurityFilterChain filterChain(const SecurityConfig& securityConfig) {
    HttpSecurity http;
    return securityConfig.securityFilterChain(http);
}

// The signals that stop the service, blocked in every thread so that the main thread alone
// takes them.
sigset_t blockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // The mask applies to the calling thread and is inherited by the threads it creates later, so
    // a thread started before this call could still be ended by one of these signals.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection that the peer has closed then fails with an error instead of killing
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    return signals;
}

// Every connection holds a descriptor; the soft limit is often far below what the server
// admits.
void raiseDescriptorLimit() {
    rlimit limit{};
    // A process may raise its soft limit up to the hard one without privileges. If either call
    // fails, the service carries on with the limit it had.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Where the service log goes, when the settings name a usable place for it.
std::optional<std::filesystem::path> serviceLogFile(const Settings& settings) {
    try {
        const auto file = settings.text("logging.file.name");
        // Both settings must pass: an unusable orv.data.dir means no log file even when the file
        // name itself is fine.
        if (isPathName(settings.text("orv.data.dir")) && isPathName(file)) {
            return file;
        }
    } catch (const InvalidArgumentFailure&) {
        // ServiceSettings reports it.
    }
    return std::nullopt;
}

}  // namespace

// Owns everything that serves requests. Destruction runs in reverse order of declaration, so the
// server goes before the controller and services its handlers refer to.
struct OrvSigningUtilityApplication::Components {
    // A component whose start-up work runs as soon as it is made, before the next is created.
    template <class Component>
    struct Initialized : Component {
        template <class... Arguments>
        explicit Initialized(Arguments&&... arguments)
            : Component(std::forward<Arguments>(arguments)...) {
            // Runs once the component is fully constructed. If it throws, the members already made
            // are destroyed and the start fails.
            Component::init();
        }
    };

    explicit Components(const ServiceSettings& settings)
        : auditService(settings.dataDir, settings.retentionDays),
          pdfSigner(cryptoSigner, auditService, machineIdService),
          controller(pfxSlotManager, pdfSigner, machineIdService),
          server(apiRoutes(controller), filterChain(securityConfig)) {
        // Started last, in the body, so that no request can arrive before all components are in
        // place.
        server.start(settings.port);
    }

    // The declaration order decides the construction order, not the initializer list above. Each
    // member must stay below those it is built from: pdfSigner below the signer and both services,
    // the controller below pdfSigner, the server below the controller and securityConfig.
    Initialized<MachineIdService> machineIdService;
    Initialized<LocalAuditService> auditService;
    PfxSlotManager pfxSlotManager;
    OrvLocalCryptoSigner cryptoSigner;
    OrvPdfSigner pdfSigner;
    OrvSignController controller;
    SecurityConfig securityConfig;
    HttpServer server;
};

OrvSigningUtilityApplication::OrvSigningUtilityApplication(const ServiceSettings& settings)
    : components_(std::make_unique<Components>(settings)) {}

// Defined here because unique_ptr needs the complete Components type to delete it, and the header
// only declares that type.
OrvSigningUtilityApplication::~OrvSigningUtilityApplication() = default;

std::uint16_t OrvSigningUtilityApplication::port() const {
    return components_->server.port();
}

int OrvSigningUtilityApplication::main(int argc, char** argv) {
    const auto began = std::chrono::steady_clock::now();
    const auto log = componentLogger("OrvSigningUtilityApplication");
    // Declared outside the try block so that it is still alive when the handler logs a failed
    // start.
    std::optional<ServiceLog> serviceLog;
    try {
        // Before any thread exists, so that every thread inherits the blocked stop signals.
        const auto stopSignals = blockStopSignals();
        CryptoFacility::makeReady();
        raiseDescriptorLimit();
        const auto settings =
            Settings::assemble(embeddedSettings(), std::vector<std::string>(argv + 1, argv + argc),
                               Settings::processEnvironment(), Settings::homeDirectory());
        // Set up before ServiceSettings::from checks the settings, so that a failure there is
        // logged with the file already in place.
        if (const auto file = serviceLogFile(settings)) {
            serviceLog.emplace(*file, settings.text("application.name"));
        }
        log->info("Starting orv-signing-utility");
        const auto serviceSettings = ServiceSettings::from(settings);
        const OrvSigningUtilityApplication application(serviceSettings);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - began);
        log->info("Started {} on port {} in {} ms", serviceSettings.applicationName,
                  application.port(), took.count());

        int signal = 0;
        // A stop signal that came during the start-up has stayed pending and is taken here at
        // once.
        sigwait(&stopSignals, &signal);
        // Stop at once: no request in progress is waited for, nothing is torn down.
        std::fflush(nullptr);
        // _Exit runs no destructors or exit handlers and need not flush stdio, hence the flush
        // before it. SIGTERM, signal 15, gives exit status 143.
        std::_Exit(128 + signal);
    } catch (const std::exception& failure) {
        log->error("Start-up failed: {}", describeFailure(failure));
        return 1;
    }
}

}  // namespace orv
