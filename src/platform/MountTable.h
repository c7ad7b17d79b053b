#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The kernel's mount table (/proc/self/mountinfo) and volume statistics.
namespace tarnel::platform {

struct MountEntry {
    std::string mountPoint; // unescaped raw bytes
    std::string source;     // mounted-from name ("/dev/sda1", "tmpfs", ...)
    std::string fsType;
    uint32_t major = 0;
    uint32_t minor = 0;
};

// Parses mountinfo text; malformed lines are skipped.
std::vector<MountEntry> parseMountInfo(std::string_view text);

// procRoot is "/proc" on a live system, a fixture folder in tests.
std::vector<MountEntry> readMountTable(const std::string& procRoot = "/proc");

// The mount that holds path: the last-mounted entry with the longest mount point
// at or above the (normalised) path.
std::optional<MountEntry> mountFor(const std::vector<MountEntry>& table, const std::string& path);

struct VolumeStats {
    uint64_t blockSize = 0; // f_frsize
    uint64_t blocks = 0;
    uint64_t freeBlocks = 0;      // f_bfree
    uint64_t availableBlocks = 0; // f_bavail: what a user may still write
    uint64_t files = 0;
    uint64_t freeFiles = 0;
    uint64_t fsid = 0;
};

std::optional<VolumeStats> readVolumeStats(const std::string& path);

// Whether the block device major:minor spins, from <sysRoot>/dev/block/M:m (a
// partition asks its disk); also the disk's kernel name. None without an entry.
// `rotational` holds only for a disk that really spins (see MountTable.cpp):
// the flag of a virtual disk says nothing and counts as solid-state.
struct BlockDeviceFacts {
    std::string name;
    bool rotational = false;
};
std::optional<BlockDeviceFacts> readBlockDevice(uint32_t major, uint32_t minor, const std::string& sysRoot = "/sys");
std::optional<BlockDeviceFacts> readBlockDeviceByName(const std::string& name, const std::string& sysRoot = "/sys");

} // namespace tarnel::platform
