#pragma once

#include "model/ThermalState.h"
#include "platform/ThermalZones.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace tarnel {

// The system's thermal state, derived: Linux keeps no such verdict. A zone at
// or above a hot or critical trip point is critical; at or above a passive
// trip point (where the kernel starts to throttle), or processors that were
// throttled since the previous reading, serious; within 10 °C below its
// lowest passive, hot or critical trip point, fair; else nominal. With no
// zone that has both a temperature and a trip point, and no throttle
// counters, the state is unavailable (nullopt), never a guessed nominal.
class ThermalStateReader {
public:
    explicit ThermalStateReader(std::filesystem::path sysRoot = "/sys");

    std::optional<ThermalState> read();

    // `throttled`: whether the throttle counters rose since the last reading
    // (nullopt when there are none).
    static std::optional<ThermalState> derive(const std::vector<ThermalZone>& zones, std::optional<bool> throttled);

private:
    std::filesystem::path m_sysRoot;
    std::optional<uint64_t> m_previousThrottles;
    // Zones and processors come and go rarely: their folders are listed again
    // once a minute, their figures read on every reading.
    std::vector<std::filesystem::path> m_zoneFolders;
    std::vector<std::filesystem::path> m_throttleFiles;
    uint64_t m_listed = 0; // monotonic time of the last listing; 0: never
};

} // namespace tarnel
