#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace orv {

// The request body bytes that the service holds at once, over all connections: bodies being
// read, waiting for a worker and being handled. A part of it is kept for small bodies, so that
// a few large ones cannot shut every ordinary request out.
class RequestByteBudget {
  public:
    RequestByteBudget(std::uint64_t capacity, std::uint64_t keptForSmall,
                      std::uint64_t smallBodyBytes);
    RequestByteBudget(const RequestByteBudget&) = delete;
    RequestByteBudget& operator=(const RequestByteBudget&) = delete;

    // One request's share of the budget, given back when it ends.
    class Lease {
      public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        ~Lease();

        // Takes more for the same request; false, and nothing taken, when the budget cannot
        // spare it.
        bool grow(std::uint64_t bytes);

      private:
        friend class RequestByteBudget;
        Lease(RequestByteBudget& budget, std::uint64_t bytes) : budget_(&budget), bytes_(bytes) {}

        RequestByteBudget* budget_ = nullptr;
        std::uint64_t bytes_ = 0;
    };

    // A lease of the bytes, or nothing when they would go past the budget.
    std::optional<Lease> take(std::uint64_t bytes);

    std::uint64_t used() const { return used_.load(); }

  private:
    bool reserve(std::uint64_t held, std::uint64_t more);
    void release(std::uint64_t bytes) { used_ -= bytes; }

    const std::uint64_t capacity_;
    const std::uint64_t keptForSmall_;
    const std::uint64_t smallBodyBytes_;
    std::atomic<std::uint64_t> used_{0};
};

}  // namespace orv
