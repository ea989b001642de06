/*
 * Shares one byte count, used_, among leases: take reserves bytes and returns a lease, grow adds
 * to it, and its destructor gives the total back through release. A moved-from lease has no
 * budget, so it releases nothing and cannot grow. reserve changes the count by compare-and-swap,
 * without a lock.
 */
#include "http/RequestByteBudget.hpp"

#include <algorithm>
#include <utility>

namespace orv {

RequestByteBudget::RequestByteBudget(std::uint64_t capacity, std::uint64_t keptForSmall,
                                     std::uint64_t smallBodyBytes)
    : capacity_(capacity),
      keptForSmall_(std::min(keptForSmall, capacity)),
      smallBodyBytes_(smallBodyBytes) {}

RequestByteBudget::Lease::Lease(Lease&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

RequestByteBudget::Lease& RequestByteBudget::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        // The bytes held so far go back first, or overwriting bytes_ would leave them counted for
        // good.
        if (budget_ != nullptr) {
            budget_->release(bytes_);
        }
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

RequestByteBudget::Lease::~Lease() {
    if (budget_ != nullptr) {
        budget_->release(bytes_);
    }
}

bool RequestByteBudget::Lease::grow(std::uint64_t bytes) {
    if (budget_ == nullptr || !budget_->reserve(bytes_, bytes)) {
        return false;
    }
    bytes_ += bytes;
    return true;
}

std::optional<RequestByteBudget::Lease> RequestByteBudget::take(std::uint64_t bytes) {
    if (!reserve(0, bytes)) {
        return std::nullopt;
    }
    return Lease(*this, bytes);
}

bool RequestByteBudget::reserve(std::uint64_t held, std::uint64_t more) {
    // With a capacity of 512 MiB, 32 MiB kept and small meaning up to 1 MiB, a 2 MiB body is
    // refused at 479 MiB used, while a 1 MiB body fits up to 511 MiB.
    const std::uint64_t limit =
        held + more <= smallBodyBytes_ ? capacity_ : capacity_ - keptForSmall_;
    auto used = used_.load();
    do {
        // more is compared with the limit first, as limit - more would otherwise wrap around. A
        // failed exchange reloads used, so the check is made again on the new value.
        if (more > limit || used > limit - more) {
            return false;
        }
    } while (!used_.compare_exchange_weak(used, used + more));
    return true;
}

}  // namespace orv
