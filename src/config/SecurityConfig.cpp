/*
 * Admits a request to the rest of the filter chain only if its peer address is one of a fixed set
 * of loopback texts, and otherwise logs it and answers 403.
 */
#include "config/SecurityConfig.hpp"

#include "support/Logging.hpp"

#include <array>
#include <string_view>

namespace orv {
namespace {

constexpr std::array<std::string_view, 3> kLocalhostAddresses = {"127.0.0.1", "::1",
                                                                 "0:0:0:0:0:0:0:1"};

}  // namespace

SecurityConfig::LocalhostOnlyFilter::LocalhostOnlyFilter()
    : log_(componentLogger("LocalhostOnlyFilter")) {}

void SecurityConfig::LocalhostOnlyFilter::doFilterInternal(const FilterRequest& request,
                                                           FilterResponse& response,
                                                           FilterChain& filterChain) const {
    for (const auto address : kLocalhostAddresses) {
        if (request.remoteAddress == address) {
            filterChain.doFilter(request, response);
            return;
        }
    }
    log_->warn("REJECTED non-localhost request from {}", request.remoteAddress);
    // The chain is not called on this path, so the request goes no further.
    response.sendError(403, "This service is only accessible from localhost");
}

SecurityFilterChain SecurityConfig::securityFilterChain(HttpSecurity& http) const {
    return http.addFilter(std::make_shared<LocalhostOnlyFilter>()).build();
}

}  // namespace orv
