#pragma once

#include "base/Hash.h"

#include <string>
#include <vector>

namespace tarnel {

// Temperature readings of one part of the machine, identified by `id`.
struct SensorGroup {
    std::string id;
    std::string name;   // such as "Performance cores"
    std::string symbol; // symbol name, such as "battery.75percent"
    std::vector<double> readings; // degrees Celsius

    friend bool operator==(const SensorGroup&, const SensorGroup&) = default;
};

} // namespace tarnel

template <>
struct std::hash<tarnel::SensorGroup> {
    size_t operator()(const tarnel::SensorGroup& g) const noexcept
    {
        return tarnel::hashValues(g.id, g.name, g.symbol, g.readings);
    }
};
