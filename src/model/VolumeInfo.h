#pragma once

#include "base/Hash.h"

#include <cstdint>
#include <functional>
#include <algorithm>
#include <string>

namespace tarnel {

// One mounted local volume, identified by its mount point.
struct VolumeInfo {
    std::string name;
    std::string path;
    int64_t total = 0;     // bytes
    int64_t available = 0; // bytes free for important use
    // Bytes in no file, the blocks the file system keeps for root included: used
    // space is total − free, as the space lens counts it.
    int64_t free = 0;
    bool isRoot = false;

    // Used space, as df and the space lens count it: total less the bytes in no file. A reader
    // that gave no free figure counts available ones.
    int64_t usedBytes() const { return std::max<int64_t>(total - std::max(free, available), 0); }
    // The used share, 0…1; 0 for an empty total.
    double usedShare() const { return total > 0 ? std::min(double(usedBytes()) / double(total), 1.0) : 0.0; }
    // The free blocks only root may write to, which are not available to the user.
    int64_t reservedBytes() const { return free > available ? free - available : 0; }

    const std::string& id() const { return path; }
    friend bool operator==(const VolumeInfo&, const VolumeInfo&) = default;
};

} // namespace tarnel

template <>
struct std::hash<tarnel::VolumeInfo> {
    size_t operator()(const tarnel::VolumeInfo& v) const noexcept
    {
        return tarnel::hashValues(v.name, v.path, v.total, v.available, v.isRoot);
    }
};
