#pragma once

#include "base/Hash.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tarnel {

// The connected power adapter as it reports itself.
struct ChargerInfo {
    std::optional<std::string> name;
    std::optional<std::string> manufacturer;
    int64_t watts = 0; // rated power; 0 when not reported
    std::optional<double> voltage; // volts
    std::optional<double> current; // amperes
    bool isWireless = false;
    bool insufficient = false; // cannot supply enough power

    friend bool operator==(const ChargerInfo&, const ChargerInfo&) = default;
};

} // namespace tarnel

template <>
struct std::hash<tarnel::ChargerInfo> {
    size_t operator()(const tarnel::ChargerInfo& c) const noexcept
    {
        return tarnel::hashValues(c.name, c.manufacturer, c.watts, c.voltage, c.current, c.isWireless, c.insufficient);
    }
};
