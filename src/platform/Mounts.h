#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// One line of /proc/self/mountinfo, with the octal escapes of paths undone.
struct MountEntry {
    std::string device;     // "major:minor"
    std::string root;       // the folder of the file system that is mounted
    std::string mountPoint;
    std::string fsType;
    std::string source;
    bool readOnly = false;  // from the mount's own options
};

struct MountCapacity {
    uint64_t total = 0;     // bytes
    uint64_t available = 0; // bytes an unprivileged user may still fill
    uint64_t free = 0;      // bytes in no file: available and the blocks reserved for root
    bool readOnly = false;
};

std::vector<MountEntry> parseMountInfo(std::string_view text);
std::vector<MountEntry> readMountInfo(const std::filesystem::path& procRoot);

// A volume the user would call a disk: the root file system, and local,
// block-backed file systems that are not pseudo or system mounts. Decided from the entry alone, so no file
// system is touched: network and FUSE mounts are never asked for their size,
// because a dead server makes statvfs hang.
bool isUserVolume(const MountEntry& entry);

// statvfs of the mount point; nullopt when it fails.
std::optional<MountCapacity> readCapacity(const std::string& mountPoint);

// The file system label of the device `source` from <devRoot>/disk/by-label,
// whose names escape bytes as \xHH; nullopt without a label.
std::optional<std::string> readVolumeLabel(const std::filesystem::path& devRoot, const std::string& source);

} // namespace tarnel
