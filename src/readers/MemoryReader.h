#pragma once

#include "model/MemoryStats.h"
#include "platform/MemInfo.h"
#include "platform/SysFs.h"

#include <filesystem>
#include <optional>

namespace tarnel {

// Memory figures from /proc/meminfo, the zswap or zram pool, and the
// pressure level from pressure stall information and available memory.
class MemoryReader {
public:
    explicit MemoryReader(std::filesystem::path procRoot = "/proc", std::filesystem::path sysRoot = "/sys");

    MemoryStats read();

    // The mapping of one reading, apart from the files.
    static MemoryStats map(const MemInfo& info, const std::optional<PressureStall>& pressure,
        std::optional<uint64_t> zramUsed, uint64_t fallbackTotal);

private:
    std::filesystem::path m_procRoot;
    std::filesystem::path m_sysRoot;
    sysfs::HeldText m_meminfo;
    sysfs::HeldText m_pressure;
};

} // namespace tarnel
