#pragma once

// What a structure keeps on the heap, whichever threads allocated it: every allocation
// through operator new is counted at its usable size while it lives, so the bytes a
// result holds are the count after it is made less the count before. Include in one
// file of a program only (it replaces the global operator new and delete).

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace tarnel::bench {

inline std::atomic<int64_t> heapLive { 0 };

inline int64_t liveHeapBytes() { return heapLive.load(std::memory_order_relaxed); }

} // namespace tarnel::bench

void* operator new(std::size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    tarnel::bench::heapLive.fetch_add(int64_t(::malloc_usable_size(block)), std::memory_order_relaxed);
    return block;
}

void* operator new[](std::size_t size) { return ::operator new(size); }

void operator delete(void* block) noexcept
{
    if (!block)
        return;
    tarnel::bench::heapLive.fetch_sub(int64_t(::malloc_usable_size(block)), std::memory_order_relaxed);
    std::free(block);
}

void operator delete[](void* block) noexcept { ::operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { ::operator delete(block); }
