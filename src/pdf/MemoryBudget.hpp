#pragma once

#include "support/Failure.hpp"

#include <cstddef>
#include <string>

namespace orv {

// A bound on the memory that the calling thread newly takes while the budget is open: an
// allocation that would take the thread beyond it fails with std::bad_alloc. The parser reads
// what a document asks for without a bound of its own (it inflates a stream whole and builds
// every element of an array), so this is what keeps one document from taking the machine.
//
// Blocks count from their allocation to their release on the same thread while the budget is
// open. A budget opened while another one is open on the thread leaves the outer one in charge.
class MemoryBudget {
  public:
    explicit MemoryBudget(std::size_t limit);
    ~MemoryBudget();
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Whether an allocation was refused while the budget was open. The parser turns some
    // failures into warnings and carries on, so a refusal may not reach the caller as a failure.
    bool refused() const { return refused_; }

  private:
    friend struct MemoryBudgetHooks;

    std::size_t limit_;
    long long used_ = 0;  // below zero when more was released than taken
    bool refused_ = false;
    bool open_ = false;
};

// What one document may take to be decoded, built and saved.
inline constexpr std::size_t kDocumentMemoryLimit = std::size_t{256} << 20;

// Runs the work on a document under kDocumentMemoryLimit. When the budget refused an allocation,
// the work fails with a message that says so, whatever it failed with or returned.
template <typename Work>
auto withinDocumentMemory(Work&& work) -> decltype(work()) {
    const MemoryBudget budget(kDocumentMemoryLimit);
    const auto refusal = [] {
        return IoFailure("The document needs more than " +
                         std::to_string(kDocumentMemoryLimit >> 20) +
                         " MB of memory to be read and signed");
    };
    try {
        auto result = work();
        if (budget.refused()) {
            throw refusal();
        }
        return result;
    } catch (...) {
        if (budget.refused()) {
            throw refusal();
        }
        throw;
    }
}

}  // namespace orv
