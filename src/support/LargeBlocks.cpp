#include "support/LargeBlocks.hpp"

#include <sys/mman.h>

#include <malloc.h>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace orv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kLargeBytes = std::size_t{1} << 20;
constexpr std::size_t kPageBytes = 4096;
// Enough for the blocks of one large signing; what the cache holds at most.
constexpr std::size_t kCacheBytes = std::size_t{64} << 20;
constexpr auto kCacheTime = std::chrono::seconds(1);

// What precedes a large block: where the C library keeps a block's size, with its "mapped" bit
// set, and before that a mark no block of the C library carries there.
struct Header {
    std::uint64_t mark;
    std::uint64_t lengthAndFlags;
};
constexpr std::uint64_t kMark = 0x6f72762d6c617267;  // "orv-larg"
constexpr std::uint64_t kMappedFlag = 2;
static_assert(sizeof(Header) == __STDCPP_DEFAULT_NEW_ALIGNMENT__);

// Freed large mappings, kept for reuse for a second; fixed in size, since it serves operator new.
class BlockCache {
  public:
    // Never destroyed: blocks are freed until the process ends, after any static destructor.
    static BlockCache& instance() {
        alignas(BlockCache) static unsigned char storage[sizeof(BlockCache)];
        static BlockCache* const cache = ::new (storage) BlockCache;
        return *cache;
    }

    // A kept mapping of at least `length` bytes and not much more, or none.
    void* take(std::size_t length) {
        const std::lock_guard lock(mutex_);
        Slot* best = nullptr;
        for (auto& slot : slots_) {
            if (slot.mapping != nullptr && slot.length >= length && slot.length <= 2 * length &&
                (best == nullptr || slot.length < best->length)) {
                best = &slot;
            }
        }
        if (best == nullptr) {
            return nullptr;
        }
        held_ -= best->length;
        return std::exchange(best->mapping, nullptr);
    }

    // Whether the cache keeps the mapping; otherwise the caller unmaps it.
    bool keep(void* mapping, std::size_t length) {
        const std::lock_guard lock(mutex_);
        if (held_ + length > kCacheBytes) {
            return false;
        }
        for (auto& slot : slots_) {
            if (slot.mapping == nullptr) {
                slot = {mapping, length, Clock::now()};
                held_ += length;
                startSweeper();
                return true;
            }
        }
        return false;
    }

  private:
    struct Slot {
        void* mapping = nullptr;
        std::size_t length = 0;
        Clock::time_point keptAt;
    };

    void startSweeper() {
        if (!sweeper_.joinable()) {
            sweeper_ = std::jthread([this](std::stop_token stop) { sweep(stop); });
        }
    }

    void sweep(const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(kCacheTime / 4);
            const std::lock_guard lock(mutex_);
            const auto now = Clock::now();
            for (auto& slot : slots_) {
                if (slot.mapping != nullptr && now - slot.keptAt >= kCacheTime) {
                    ::munmap(std::exchange(slot.mapping, nullptr), slot.length);
                    held_ -= slot.length;
                }
            }
        }
    }

    std::mutex mutex_;
    std::array<Slot, 8> slots_{};
    std::size_t held_ = 0;
    std::jthread sweeper_;
};

std::size_t mappingLength(std::size_t size) {
    return (size + sizeof(Header) + kPageBytes - 1) / kPageBytes * kPageBytes;
}

// The header of a large block, which starts its page; none for a block of another allocator.
// Such a block is looked at only when it lies where a large one would, so that the header read
// lies on the block's own page (readable), and then either the C library's header there has its
// "mapped" bit clear or a small offset where the mark would be. A memory checker's allocator
// keeps no header there: the read is hidden from it.
__attribute__((no_sanitize("address", "thread"))) const Header* largeHeader(
    const void* block) noexcept {
    if ((reinterpret_cast<std::uintptr_t>(block) & (kPageBytes - 1)) != sizeof(Header)) {
        return nullptr;
    }
    const auto* header = static_cast<const Header*>(block) - 1;
    return (header->lengthAndFlags & kMappedFlag) != 0 && header->mark == kMark ? header : nullptr;
}

}  // namespace

void* allocateBlock(std::size_t size) {
    if (size < kLargeBytes) {
        if (void* block = std::malloc(size == 0 ? 1 : size)) {
            return block;
        }
        throw std::bad_alloc();
    }
    const std::size_t length = mappingLength(size);
    void* mapping = BlockCache::instance().take(length);
    if (mapping == nullptr) {
        mapping =
            ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) {
            throw std::bad_alloc();
        }
        ::madvise(mapping, length, MADV_HUGEPAGE);
        *static_cast<Header*>(mapping) = {kMark, length | kMappedFlag};
    }
    return static_cast<Header*>(mapping) + 1;
}

void releaseBlock(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    if (const auto* header = largeHeader(block)) {
        const std::size_t length = header->lengthAndFlags & ~kMappedFlag;
        void* mapping = const_cast<Header*>(header);
        if (!BlockCache::instance().keep(mapping, length)) {
            ::munmap(mapping, length);
        }
        return;
    }
    std::free(block);
}

std::size_t blockSize(const void* block) noexcept {
    if (const auto* header = largeHeader(block)) {
        return (header->lengthAndFlags & ~kMappedFlag) - sizeof(Header);
    }
    return ::malloc_usable_size(const_cast<void*>(block));
}

}  // namespace orv
