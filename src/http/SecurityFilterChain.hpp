#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// What a filter sees of a request: the connection's peer and the request line, before any of
// the body is read.
struct FilterRequest {
    std::string_view remoteAddress;
    std::string_view method;
    std::string_view path;
};

// How a filter ends a request instead of passing it on.
class FilterResponse {
  public:
    struct Error {
        unsigned status;
        std::string reason;
    };

    void sendError(unsigned status, std::string reason) {
        error_ = Error{status, std::move(reason)};
    }
    const std::optional<Error>& error() const { return error_; }

  private:
    std::optional<Error> error_;
};

// The rest of the chain, as a filter passes the request on.
class FilterChain {
  public:
    virtual void doFilter(const FilterRequest& request, FilterResponse& response) = 0;

  protected:
    ~FilterChain() = default;
};

// A filter that runs once for every request the server receives.
class OncePerRequestFilter {
  public:
    virtual ~OncePerRequestFilter() = default;
    virtual void doFilterInternal(const FilterRequest& request, FilterResponse& response,
                                  FilterChain& filterChain) const = 0;
};

// The filters that every request passes, in order, before routing. Built once, shared by all
// threads.
class SecurityFilterChain {
  public:
    explicit SecurityFilterChain(std::vector<std::shared_ptr<const OncePerRequestFilter>> filters)
        : filters_(std::move(filters)) {}

    // Runs the filters; true when the request passed every one of them. A refusal is in the
    // response.
    bool admits(const FilterRequest& request, FilterResponse& response) const;

  private:
    std::vector<std::shared_ptr<const OncePerRequestFilter>> filters_;
};

// The builder that the security configuration fills. The layer demands no authentication of
// its own; it only runs the filters it is given, and its answers always carry the protective
// headers.
class HttpSecurity {
  public:
    HttpSecurity& addFilter(std::shared_ptr<const OncePerRequestFilter> filter) {
        filters_.push_back(std::move(filter));
        return *this;
    }
    SecurityFilterChain build() { return SecurityFilterChain(std::move(filters_)); }

  private:
    std::vector<std::shared_ptr<const OncePerRequestFilter>> filters_;
};

}  // namespace orv
