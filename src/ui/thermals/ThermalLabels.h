#pragma once

#include "model/FanInfo.h"
#include "model/SensorGroup.h"
#include "model/SettingChoices.h"
#include "model/ThermalState.h"
#include "ui/kit/DynamicColor.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnel {

// The word, colour and symbol of a thermal state, as a chip shows them.
struct ThermalLevel {
    std::string text;
    DynamicColor color;
    std::string symbol;
};

ThermalLevel thermalLevel(ThermalState state);
// Value text ("—" when absent) and unit text of a temperature.
std::pair<std::string, std::string> temperatureFigure(std::optional<double> celsius, TemperatureUnit unit);
// "41–57°C", or one temperature when both ends print the same.
std::string temperatureRangeText(TemperatureUnit unit, double low, double high);
// Top of a temperature chart's axis; `values` are already in the display unit.
double temperatureChartCeiling(const std::vector<double>& values, TemperatureUnit unit);

std::string sensorGroupTitle(const SensorGroup& group);
std::string sensorGroupShortName(const SensorGroup& group);
const DynamicColor& sensorGroupTint(const SensorGroup& group);
// Compute units read below 20 °C only while idle; those readings do not count.
bool isComputeGroup(const SensorGroup& group);
std::vector<double> activeReadings(const SensorGroup& group);
std::optional<std::pair<SensorGroup, double>> hottestSensorGroup(const std::vector<SensorGroup>& groups);

// Colour of one temperature: below 70 °C, below 88 °C, hotter.
const DynamicColor& temperatureColor(double celsius);
// (°C − 20) ÷ 85 within 0…1.
double heatFraction(double celsius);

std::pair<std::string, DynamicColor> fanSpeedWord(double rpm, double maxRPM);
std::string fanRangeText(double minRPM, double maxRPM);
// Whole rpm with the locale's digit grouping.
std::string rpmText(double rpm);
// The rounded speed with the locale's grouping, without its unit.
std::string rpmNumberText(double rpm);
// One line about all fans. With no fans it says "No fans" only on a machine known to have none.
std::string coolingText(const std::vector<FanInfo>& fans, bool fanless);
// Whether this machine is known to have no fans. No firmware name proves that on Linux, so it is
// never claimed.
bool isFanlessModel();

// Cuts `count` items into rows of at most `perRow`, as evenly as possible: the sizes of the rows.
std::vector<int> balancedRowSizes(int count, int perRow);

template <typename T>
std::vector<std::vector<T>> balancedRows(const std::vector<T>& items, int perRow)
{
    std::vector<std::vector<T>> rows;
    std::size_t at = 0;
    for (int size : balancedRowSizes(int(items.size()), perRow)) {
        rows.emplace_back(items.begin() + at, items.begin() + at + size);
        at += size;
    }
    return rows;
}

} // namespace tarnel
