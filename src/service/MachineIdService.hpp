#pragma once

#include <functional>
#include <string>

namespace orv {

// The machine's host name, found once at start.
class MachineIdService {
public:
    // Whether a host name resolves to at least one address.
    using Resolver = std::function<bool(const std::string& hostname)>;

    explicit MachineIdService(Resolver resolver = systemResolver());

    void init();
    const std::string& getHostname() const { return hostname_; }

    static Resolver systemResolver();

private:
    Resolver resolver_;
    std::string hostname_ = "unknown-host";
};

}  // namespace orv
