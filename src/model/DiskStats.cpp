/*
 * Finds the startup volume, returned as a copy; with no volumes the result is absent.
 */
#include "model/DiskStats.h"

namespace tarnel {

std::optional<VolumeInfo> DiskStats::rootVolume() const
{
    for (const auto& volume : volumes) {
        if (volume.isRoot)
            return volume;
    }
    if (volumes.empty())
        return std::nullopt;
    return volumes.front();
}

} // namespace tarnel
