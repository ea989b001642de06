#include "pdf/MemoryBudget.hpp"

#include "support/LargeBlocks.hpp"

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
        void* block = allocateBlock(size);
        if (budget) {
            budget->used_ += static_cast<long long>(blockSize(block));
        }
        return block;
    }

    static void release(void* block) noexcept {
        if (!block) {
            return;
        }
        if (MemoryBudget* budget = current) {
            budget->used_ -= static_cast<long long>(blockSize(block));
        }
        releaseBlock(block);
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

// Every replaceable form but the aligned ones, so that no other definition (a sanitizer's) hands
// out blocks that these release. The other forms go through the first two, so that a program
// that counts its memory with replacements of these two (the benchmarks) sees every block. Weak,
// so that such a program keeps its own, and budgets then bound nothing.
[[gnu::weak]] void* operator new(std::size_t size) {
    return orv::MemoryBudgetHooks::allocate(size);
}

[[gnu::weak]] void operator delete(void* block) noexcept {
    orv::MemoryBudgetHooks::release(block);
}

[[gnu::weak]] void* operator new[](std::size_t size) {
    return ::operator new(size);
}

[[gnu::weak]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

[[gnu::weak]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return ::operator new(size, std::nothrow);
}

[[gnu::weak]] void operator delete[](void* block) noexcept {
    ::operator delete(block);
}

[[gnu::weak]] void operator delete(void* block, std::size_t) noexcept {
    ::operator delete(block);
}

[[gnu::weak]] void operator delete[](void* block, std::size_t) noexcept {
    ::operator delete(block);
}

[[gnu::weak]] void operator delete(void* block, const std::nothrow_t&) noexcept {
    ::operator delete(block);
}

[[gnu::weak]] void operator delete[](void* block, const std::nothrow_t&) noexcept {
    ::operator delete(block);
}
