#include "service/MachineIdService.hpp"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>

namespace orv {
namespace {

constexpr const char* kLocalhost = "localhost";
constexpr const char* kUnknownHost = "unknown-host";

using AddressList = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

}  // namespace

MachineIdService::MachineIdService(Resolver resolver, HostnameSource hostnameSource)
    : resolver_(std::move(resolver)), hostnameSource_(std::move(hostnameSource)) {}

void MachineIdService::init() {
    try {
        std::string name = hostnameSource_().value_or(kLocalhost);
        if (name.empty()) {
            name = kLocalhost;
        }
        hostname_ = name == kLocalhost || resolver_(name) ? std::move(name) : kUnknownHost;
    } catch (...) {
        // Any failure of the lookup means the name is unknown; the start goes on.
        hostname_ = kUnknownHost;
    }
}

MachineIdService::Resolver MachineIdService::systemResolver() {
    return [](const std::string& hostname) {
        if (hostname.find('\0') != std::string::npos) {
            return false;  // the resolver would see only a part of it
        }
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int status = ::getaddrinfo(hostname.c_str(), nullptr, &hints, &found);
        // Takes ownership at once so that the list is freed on return; unique_ptr skips the
        // deleter when the lookup left the pointer null.
        const AddressList addresses(found, &::freeaddrinfo);
        return status == 0 && addresses != nullptr;
    };
}

MachineIdService::HostnameSource MachineIdService::systemHostnameSource() {
    return []() -> std::optional<std::string> {
        // Room for the longest name the system allows and its terminator.
        char buffer[HOST_NAME_MAX + 1] = {};
        if (::gethostname(buffer, sizeof buffer) != 0 || buffer[0] == '\0') {
            return std::nullopt;
        }
        return std::string(buffer, ::strnlen(buffer, sizeof buffer));
    };
}

}  // namespace orv
