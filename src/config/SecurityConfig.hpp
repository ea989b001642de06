#pragma once

#include "http/SecurityFilterChain.hpp"

#include <memory>

namespace spdlog {
class logger;
}  // namespace spdlog

namespace orv {

// The security settings of the HTTP layer: no authentication of any kind, and every request
// admitted only from the machine's own loopback address.
class SecurityConfig {
  public:
    // Lets a request pass only when its peer is exactly 127.0.0.1 or the IPv6 loopback address;
    // every other peer is refused with 403 before routing. Forwarding headers are not consulted.
    class LocalhostOnlyFilter final : public OncePerRequestFilter {
      public:
        LocalhostOnlyFilter();

        void doFilterInternal(const FilterRequest& request, FilterResponse& response,
                              FilterChain& filterChain) const override;

      private:
        std::shared_ptr<spdlog::logger> log_;
    };

    SecurityFilterChain securityFilterChain(HttpSecurity& http) const;
};

}  // namespace orv
