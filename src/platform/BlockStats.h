#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// Bytes moved by one block device since boot, from /proc/diskstats.
struct BlockCounters {
    std::string name;
    uint64_t bytesRead = 0;
    uint64_t bytesWritten = 0;
};

// Parses /proc/diskstats; lines with fewer than the classic fourteen fields or
// with garbage counters are left out.
std::vector<BlockCounters> parseDiskStats(std::string_view text);

// The whole physical disks: block devices listed in <sysRoot>/block that have
// a "device" link and do not live under devices/virtual. Partitions, loop,
// ram, zram, device-mapper and md devices are left out, because their bytes
// are already counted on the disks beneath them.
std::vector<std::string> listWholeDisks(const std::filesystem::path& sysRoot);

} // namespace tarnel
