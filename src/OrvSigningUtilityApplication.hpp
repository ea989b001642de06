#pragma once

#include <cstdint>
#include <memory>

namespace orv {

struct ServiceSettings;

// The process entry and start-up of the signing service.
class OrvSigningUtilityApplication {
  public:
    // Runs the start-up and serves until SIGINT, SIGTERM or SIGHUP ends the process at once
    // (exit status 128 plus the signal). Returns 1 after a failed start, logged at ERROR.
    static int main(int argc, char** argv);

    // Creates the components in their order with their start-up work, builds the filter chain
    // and binds the port; serving once constructed. Throws when the start fails.
    explicit OrvSigningUtilityApplication(const ServiceSettings& settings);

    ~OrvSigningUtilityApplication();
    OrvSigningUtilityApplication(const OrvSigningUtilityApplication&) = delete;
    OrvSigningUtilityApplication& operator=(const OrvSigningUtilityApplication&) = delete;

    std::uint16_t port() const;

  private:
    // The components and the server, kept out of this header so that the process entry sees
    // none of the libraries they are made of.
    struct Components;
    std::unique_ptr<Components> components_;
};

}  // namespace orv
