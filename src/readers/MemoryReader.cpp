#include "readers/MemoryReader.h"

#include "platform/ProcessInfo.h"

#include <algorithm>

namespace tarnel {
namespace {

// Pressure levels. Linux has no kernel verdict like the one the figure was
// made for, so it is judged from the share of the last ten seconds in which
// tasks stalled on memory, and from how much memory is still available
// without swapping: a full stall of all tasks, or almost nothing left, is
// critical; a noticeable partial stall, or little left, is a warning.
constexpr double CriticalFullStall = 10.0;  // percent of time all tasks waited
constexpr double WarningSomeStall = 10.0;   // percent of time some task waited
constexpr double WarningFullStall = 2.0;
constexpr double CriticalAvailable = 5.0;   // percent of memory still available
constexpr double WarningAvailable = 10.0;

uint64_t value(const std::optional<uint64_t>& field)
{
    return field.value_or(0);
}

} // namespace

MemoryReader::MemoryReader(std::filesystem::path procRoot, std::filesystem::path sysRoot)
    : m_procRoot(std::move(procRoot))
    , m_sysRoot(std::move(sysRoot))
    , m_meminfo(m_procRoot / "meminfo")
    , m_pressure(m_procRoot / "pressure/memory")
{
}

MemoryStats MemoryReader::read()
{
    const auto text = m_meminfo.read();
    MemInfo info = text ? parseMemInfo(*text) : MemInfo {};
    std::optional<uint64_t> zram;
    if (!info.zswap)
        zram = readZramUsed(m_sysRoot);
    // The system's own count stands in only where meminfo gives no total.
    const auto stall = m_pressure.read();
    const auto pressure = stall ? parsePressure(*stall) : std::nullopt;
    return map(info, pressure, zram, info.memTotal ? 0 : physicalMemory());
}

MemoryStats MemoryReader::map(const MemInfo& info, const std::optional<PressureStall>& pressure,
    std::optional<uint64_t> zramUsed, uint64_t fallbackTotal)
{
    MemoryStats stats;
    stats.total = info.memTotal.value_or(fallbackTotal);
    // app: anonymous memory of processes (heap, stacks) plus shared memory and
    // tmpfs, which only a process's exit or a deletion gives back.
    stats.app = value(info.anonPages) + value(info.shmem);
    // wired: what can be neither paged out nor dropped: locked pages, the
    // kernel's own unreclaimable slab, its stacks and the page tables.
    stats.wired = value(info.unevictable) + value(info.sUnreclaim) + value(info.kernelStack) + value(info.pageTables);
    // compressed: zswap's pool (its compressed size); without zswap, what the
    // zram devices use for their compressed pages.
    stats.compressed = info.zswap ? *info.zswap : value(zramUsed);
    // cached: file pages in the page cache plus reclaimable slab (dentries,
    // inodes), all of which the kernel drops when memory is needed.
    stats.cached = value(info.activeFile) + value(info.inactiveFile) + value(info.sReclaimable);
    // swap: SwapTotal and what of it is not free.
    stats.swapTotal = value(info.swapTotal);
    stats.swapUsed = stats.swapTotal > value(info.swapFree) ? stats.swapTotal - value(info.swapFree) : 0;

    std::optional<double> availablePercent;
    if (info.memAvailable && info.memTotal && *info.memTotal > 0)
        availablePercent = std::clamp(100.0 * static_cast<double>(*info.memAvailable) / static_cast<double>(*info.memTotal), 0.0, 100.0);
    stats.pressurePercent = availablePercent ? 100.0 - *availablePercent : 0.0;

    bool critical = (pressure && pressure->fullAvg10 >= CriticalFullStall)
        || (availablePercent && *availablePercent < CriticalAvailable);
    bool warning = (pressure && (pressure->someAvg10 >= WarningSomeStall || pressure->fullAvg10 >= WarningFullStall))
        || (availablePercent && *availablePercent < WarningAvailable);
    stats.pressure = critical ? MemoryPressure::critical : warning ? MemoryPressure::warning : MemoryPressure::normal;
    return stats;
}

} // namespace tarnel
