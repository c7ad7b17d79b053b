#pragma once

#include "model/VolumeInfo.h"

#include <optional>
#include <vector>

namespace tarnel {

struct DiskStats {
    double readRate = 0;  // bytes per second, all disks
    double writeRate = 0; // bytes per second, all disks
    std::vector<VolumeInfo> volumes; // root volume first

    // The startup volume: the first marked root, else the first volume.
    std::optional<VolumeInfo> rootVolume() const;
};

} // namespace tarnel
