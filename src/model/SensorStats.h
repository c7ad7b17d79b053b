#pragma once

#include "model/FanInfo.h"
#include "model/SensorGroup.h"

#include <optional>
#include <vector>

namespace tarnel {

// Temperatures, fans and system power. Default-constructed: the empty record.
struct SensorStats {
    std::optional<double> cpuTemperature; // degrees Celsius
    std::optional<double> gpuTemperature; // degrees Celsius
    std::vector<FanInfo> fans;            // in fan order
    std::optional<double> systemPower;    // watts
    std::optional<double> batteryTemperature; // degrees Celsius
    std::vector<SensorGroup> groups;
};

} // namespace tarnel
