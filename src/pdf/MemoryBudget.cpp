#include "pdf/MemoryBudget.hpp"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace orv {
namespace {

// The budget in charge on this thread; constant-initialised, so an allocation can read it at any
// time of the thread's life.
thread_local MemoryBudget* current = nullptr;

}  // namespace

// The account that the replaced global allocation functions below keep.
struct MemoryBudgetHooks {
    static void* allocate(std::size_t size) {
        MemoryBudget* budget = current;
        if (budget &&
            budget->used_ + static_cast<long long>(size) > static_cast<long long>(budget->limit_)) {
            budget->refused_ = true;
            throw std::bad_alloc();
        }
        void* block = std::malloc(size == 0 ? 1 : size);
        if (!block) {
            throw std::bad_alloc();
        }
        if (budget) {
            budget->used_ += static_cast<long long>(::malloc_usable_size(block));
        }
        return block;
    }

    static void release(void* block) noexcept {
        if (!block) {
            return;
        }
        if (MemoryBudget* budget = current) {
            budget->used_ -= static_cast<long long>(::malloc_usable_size(block));
        }
        std::free(block);
    }
};

MemoryBudget::MemoryBudget(std::size_t limit) : limit_(limit) {
    if (!current) {
        current = this;
        open_ = true;
    }
}

MemoryBudget::~MemoryBudget() {
    if (open_) {
        current = nullptr;
    }
}

}  // namespace orv

// The C++ library routes the array, nothrow and sized forms through these, so they see every
// allocation of the process's C++ code, the parser's included. Weak, so that a program that
// counts its memory with replacements of its own (the benchmarks) keeps them, without budgets.
[[gnu::weak]] void* operator new(std::size_t size) {
    return orv::MemoryBudgetHooks::allocate(size);
}

[[gnu::weak]] void operator delete(void* block) noexcept {
    orv::MemoryBudgetHooks::release(block);
}

[[gnu::weak]] void operator delete(void* block, std::size_t) noexcept {
    orv::MemoryBudgetHooks::release(block);
}
