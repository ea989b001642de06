#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace orv {

// SHA-256 over bytes that arrive in pieces, so that the pieces need not be
// joined first.
class Sha256 {
  public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    Sha256& update(std::span<const std::uint8_t> bytes);
    Digest finish();

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace orv
