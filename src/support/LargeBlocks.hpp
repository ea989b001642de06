#pragma once

#include <cstddef>

namespace orv {

// The blocks behind the program's operator new. Those of a megabyte and more (request bodies,
// documents, answers) are mapped from the system on their own, in huge pages where the system
// offers them. A freed one waits a moment in a small cache that every thread shares, so that the
// next request reuses its pages instead of faulting in and zeroing new ones, and goes back to
// the system once it has not been wanted for a second. The C library would keep such blocks in
// the heap of the thread that freed them, a document's worth per worker, for good. Smaller
// blocks are the C library's.

// Throws std::bad_alloc when no memory is left.
void* allocateBlock(std::size_t size);
// Takes blocks of allocateBlock only, or nullptr.
void releaseBlock(void* block) noexcept;
// The usable bytes of a block of allocateBlock.
std::size_t blockSize(const void* block) noexcept;

}  // namespace orv
