#include "support/LargeBlocks.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace orv {
namespace {

// Blocks on both sides of the size where they stop being the C library's: each holds what was
// asked for and keeps what was written into it while others come and go, also after a large one
// of its size was freed before it.
TEST(LargeBlocks, HoldWhatWasAskedForOnBothSidesOfTheThreshold) {
    const std::size_t sizes[] = {0, 1, 4096, (1 << 20) - 1, 1 << 20, (1 << 20) + 1, 13'400'000};
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        void* block = allocateBlock(sizes[i]);
        ASSERT_NE(block, nullptr);
        EXPECT_GE(blockSize(block), sizes[i]);
        std::memset(block, static_cast<int>(i + 1), sizes[i]);
        blocks.push_back(block);
    }
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const auto* bytes = static_cast<const unsigned char*>(blocks[i]);
        for (const std::size_t at : {std::size_t{0}, sizes[i] / 2, sizes[i] - 1}) {
            if (sizes[i] > 0) {
                EXPECT_EQ(bytes[at], i + 1) << sizes[i];
            }
        }
        releaseBlock(blocks[i]);
    }
    void* again = allocateBlock(13'400'000);
    EXPECT_GE(blockSize(again), 13'400'000u);
    std::memset(again, 7, 13'400'000);
    releaseBlock(again);
    releaseBlock(nullptr);
}

}  // namespace
}  // namespace orv
