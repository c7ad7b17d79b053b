#pragma once

#include "sampling/SeriesPoint.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The span of the Thermals page's chart.
enum class ThermalRange { live, day, week, month };

inline constexpr std::array<ThermalRange, 4> AllThermalRanges { ThermalRange::live, ThermalRange::day,
    ThermalRange::week, ThermalRange::month };

std::string_view rawValue(ThermalRange range);
std::optional<ThermalRange> thermalRangeFromRaw(std::string_view raw);
std::string_view title(ThermalRange range);
std::string_view phrase(ThermalRange range);
int64_t seconds(ThermalRange range);

// One history load of the Thermals page, in degrees Celsius.
struct ThermalHistory {
    std::vector<SeriesPoint> cpu;
    std::vector<SeriesPoint> gpu;
    std::optional<double> peak;
    std::optional<double> average;
};

} // namespace tarnel
