/*
 * Turns the kernel's disk statistics into byte counts per device, and separately lists the disks
 * that are backed by hardware.
 */
#include "platform/BlockStats.h"

#include "platform/SysFs.h"

#include <limits>
#include <system_error>

namespace tarnel {

std::vector<BlockCounters> parseDiskStats(std::string_view text)
{
    // The kernel counts in 512-byte sectors whatever the device's own sector size.
    constexpr uint64_t SectorBytes = 512;
    // The highest sector count whose bytes still fit in 64 bits; a larger one would wrap round, so
    // its line is dropped.
    constexpr uint64_t MaxSectors = std::numeric_limits<uint64_t>::max() / SectorBytes;
    std::vector<BlockCounters> out;
    sysfs::forEachLine(text, [&](std::string_view line) {
        auto words = sysfs::splitWords(line);
        // major minor name reads merged sectors-read ms writes merged sectors-written ...
        if (words.size() < 14)
            return;
        // Words count from 0, so 5 holds the sectors read and 9 those written: 2048 sectors become
        // 1048576 bytes.
        auto read = sysfs::parseUnsigned(words[5]);
        auto written = sysfs::parseUnsigned(words[9]);
        if (!read || !written || *read > MaxSectors || *written > MaxSectors)
            return;
        out.push_back({ std::string(words[2]), *read * SectorBytes, *written * SectorBytes });
    });
    return out;
}

std::vector<std::string> listWholeDisks(const std::filesystem::path& sysRoot)
{
    std::vector<std::string> disks;
    for (const auto& name : sysfs::listDir(sysRoot / "block")) {
        std::error_code error;
        auto entry = sysRoot / "block" / name;
        if (!std::filesystem::exists(entry / "device", error))
            continue;
        auto target = std::filesystem::read_symlink(entry, error);
        // An entry that can't be read as a link is kept, since nothing shows it to be virtual.
        if (!error && target.string().find("/virtual/") != std::string::npos)
            continue;
        disks.push_back(name);
    }
    return disks;
}

} // namespace tarnel
