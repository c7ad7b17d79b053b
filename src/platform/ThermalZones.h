#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

struct TripPoint {
    std::string type; // "active", "passive", "hot", "critical"
    double celsius = 0;
};

// One zone of <sysRoot>/class/thermal with its present temperature.
struct ThermalZone {
    std::string type; // "x86_pkg_temp", "acpitz", "cpu-thermal", …
    std::optional<double> celsius;
    std::vector<TripPoint> trips;
    std::filesystem::path temperatureFile; // milli-degrees, for reading it again
};

std::vector<ThermalZone> readThermalZones(const std::filesystem::path& sysRoot);
// The zone folders of <sysRoot>/class/thermal, and those zones read: a caller
// that reads every second lists the folders now and then only.
std::vector<std::filesystem::path> thermalZoneFolders(const std::filesystem::path& sysRoot);
std::vector<ThermalZone> readThermalZones(const std::vector<std::filesystem::path>& folders);

// The sum of the processors' thermal throttle counters (Intel's
// thermal_throttle/core_throttle_count and package_throttle_count); nullopt
// when no processor offers them.
std::optional<uint64_t> readThrottleCount(const std::filesystem::path& sysRoot);
// The throttle counter files that can be read now, and their sum as above.
std::vector<std::filesystem::path> throttleCounterFiles(const std::filesystem::path& sysRoot);
std::optional<uint64_t> readThrottleCount(const std::vector<std::filesystem::path>& files);

} // namespace tarnel
