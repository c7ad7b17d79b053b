#pragma once

#include "base/Hash.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnel {

// The batteries of one connected Bluetooth device, identified by `name`.
struct BluetoothBattery {
    struct Level {
        std::string label; // which battery; earphones' charging case is "Case"
        int64_t percent = 0;

        friend bool operator==(const Level&, const Level&) = default;
    };

    std::string name;
    std::string kind;
    std::vector<Level> levels;

    const std::string& id() const { return name; }
    // The level shown for the whole device: the lowest one apart from the
    // case; the first when only the case reports; 0 without levels.
    int64_t lowestPercent() const;

    friend bool operator==(const BluetoothBattery&, const BluetoothBattery&) = default;
};

} // namespace tarnel

template <>
struct std::hash<tarnel::BluetoothBattery::Level> {
    size_t operator()(const tarnel::BluetoothBattery::Level& l) const noexcept
    {
        return tarnel::hashValues(l.label, l.percent);
    }
};

template <>
struct std::hash<tarnel::BluetoothBattery> {
    size_t operator()(const tarnel::BluetoothBattery& b) const noexcept
    {
        return tarnel::hashValues(b.name, b.kind, b.levels);
    }
};
