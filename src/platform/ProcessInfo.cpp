/*
 * Asks the system for processor and memory figures, giving at least 1 processor, and 0 bytes when
 * the memory size is unknown.
 */
#include "platform/ProcessInfo.h"

#include <algorithm>

#include <sched.h>
#include <unistd.h>

namespace tarnel {

int64_t activeProcessorCount()
{
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? int64_t(count) : 1;
}

int64_t usableProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return std::min<int64_t>(count, activeProcessorCount());
    }
    // Also reached when the kernel's mask doesn't fit cpu_set_t and the call fails.
    return activeProcessorCount();
}

uint64_t physicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return uint64_t(pages) * uint64_t(pageSize);
}

} // namespace tarnel
