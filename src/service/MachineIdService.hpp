#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orv {

// The machine's host name, found once at start.
class MachineIdService {
  public:
    // Whether a host name resolves to at least one address.
    using Resolver = std::function<bool(const std::string& hostname)>;
    // The name the operating system reports for the machine; nothing when it reports none.
    using HostnameSource = std::function<std::optional<std::string>()>;

    explicit MachineIdService(Resolver resolver = systemResolver(),
                              HostnameSource hostnameSource = systemHostnameSource());

    // Stores the host name when it resolves, else "unknown-host". Never fails, logs nothing.
    void init();
    const std::string& getHostname() const { return hostname_; }

    static Resolver systemResolver();
    static HostnameSource systemHostnameSource();

  private:
    Resolver resolver_;
    HostnameSource hostnameSource_;
    std::string hostname_ = "unknown-host";
};

}  // namespace orv
