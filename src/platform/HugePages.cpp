#include "platform/HugePages.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace tarnel::platform {

void adviseHugePages(const void* begin, std::size_t bytes)
{
    constexpr std::uintptr_t Block = std::uintptr_t(2) << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (start + Block - 1) & ~(Block - 1);
    const std::uintptr_t end = (start + bytes) & ~(Block - 1);
    if (bytes == 0 || end <= first)
        return;
    // Only advice: a kernel without transparent huge pages refuses it, and the
    // table is then filled with ordinary pages as before.
    (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void releasePages(const void* begin, std::size_t bytes)
{
    static const std::uintptr_t Page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (start + Page - 1) & ~(Page - 1);
    const std::uintptr_t end = (start + bytes) & ~(Page - 1);
    if (bytes == 0 || end <= first)
        return;
    (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

} // namespace tarnel::platform
