#pragma once

#include "model/SensorGroup.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// The mean of the plausible readings (strictly between 5 and 130 °C).
std::optional<double> plausibleMean(const std::vector<double>& values);

// Temperature sensors known by product name ("PMU tdie3", "GPU MTR Temp
// Sensor1", "NAND CH0 temp"), grouped into processor, graphics and SSD by
// name rules. Linux has no such event system: the default object has no
// sensors, and the rules run over whatever services a caller hands in.
class HIDTemperatures {
public:
    struct Service {
        std::string name;
        std::function<std::optional<double>()> temperature;
    };

    HIDTemperatures() = default;
    explicit HIDTemperatures(std::vector<Service> services);

    bool empty() const { return m_services.empty(); }
    std::optional<double> cpuTemperature() const;
    std::vector<SensorGroup> groups() const;
    std::optional<SensorGroup> ssdGroup() const;

private:
    std::vector<double> readingsMatching(std::initializer_list<const char*> texts, bool plausibleOnly) const;

    std::vector<Service> m_services;
};

} // namespace tarnel
