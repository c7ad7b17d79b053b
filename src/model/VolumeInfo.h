#pragma once

#include "base/Hash.h"

#include <cstdint>
#include <functional>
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
