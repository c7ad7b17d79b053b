/*
 * Turns sensor, fan and thermal state values into the words, colours and numbers that the thermal
 * widgets show. Temperatures come in as Celsius and are converted when printed, except for the
 * chart ceiling, which takes values already converted. The group functions share a table of known
 * ids, and the readings that count as active are decided in activeReadings(), on which the hottest
 * group also rests. Everything here is a plain function without state.
 */
#include "ui/thermals/ThermalLabels.h"

#include "model/Format.h"
#include "ui/kit/Palette.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace tarnel {

namespace {

constexpr const char* Dash = "\u2014";
constexpr const char* Middot = " \u00B7 ";

double inUnit(double celsius, TemperatureUnit unit)
{
    return unit == TemperatureUnit::fahrenheit ? celsius * 9 / 5 + 32 : celsius;
}

// Rounds to a whole number; 41 °C shown in Fahrenheit is 105.8 and prints as "106".
std::string wholeText(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer;
}

struct GroupWords {
    const char* id;
    const char* title;
    const char* shortName;
};

// Words for the ids that have fixed names. A group whose id is not listed is shown under its own
// name.
constexpr GroupWords KnownGroups[] = {
    { "pcores", "Performance Cores", "P-cores" },
    { "ecores", "Efficiency Cores", "E-cores" },
    { "cpu", "Processor", "CPU" },
    { "gpu", "Graphics", "GPU" },
    { "battery", "Battery", "Battery" },
    { "ssd", "SSD", "SSD" },
    { "wifi", "Wi-Fi", "Wi-Fi" },
};

const GroupWords* knownGroup(const SensorGroup& group)
{
    for (const auto& known : KnownGroups)
        if (group.id == known.id)
            return &known;
    return nullptr;
}

} // namespace

ThermalLevel thermalLevel(ThermalState state)
{
    switch (state) {
    case ThermalState::nominal:
        return { "Normal", Palette::battery(), "checkmark" };
    case ThermalState::fair:
        return { "Warm", Palette::disk(), "thermometer.medium" };
    case ThermalState::serious:
        return { "Hot, slowing down", Palette::hot(), "exclamationmark.triangle.fill" };
    case ThermalState::critical:
        return { "Very hot, slowing down", Palette::hot(), "exclamationmark.triangle.fill" };
    }
    // Reached just by a value outside the enumerators, since each of those returns above.
    return { "Normal", Palette::battery(), "exclamationmark.triangle.fill" };
}

std::pair<std::string, std::string> temperatureFigure(std::optional<double> celsius, TemperatureUnit unit)
{
    std::string unitText = unit == TemperatureUnit::fahrenheit ? "\u00B0F" : "\u00B0C";
    // A missing, infinite or NaN temperature shows a dash but keeps its unit.
    if (!celsius || !std::isfinite(*celsius))
        return { Dash, unitText };
    return { wholeText(inUnit(*celsius, unit)), unitText };
}

std::string temperatureRangeText(TemperatureUnit unit, double low, double high)
{
    const std::string lowText = wholeText(inUnit(low, unit));
    const std::string highText = wholeText(inUnit(high, unit));
    const std::string full = temperatureText(unit, false, high);
    // Compares the printed texts, not the numbers: 40.6 and 41.3 both print as 41, and "41–41"
    // would look odd.
    if (lowText == highText)
        return full;
    return lowText + "\u2013" + full;
}

double temperatureChartCeiling(const std::vector<double>& values, TemperatureUnit unit)
{
    const double floor = unit == TemperatureUnit::fahrenheit ? 220 : 100;
    if (values.empty())
        return floor;
    // Leaves 5 % of headroom above the highest value, then rounds up to a multiple of 20. A peak
    // of 95 °C gives 99.75 and keeps the floor of 100; a peak of 96 °C gives 100.8 and raises the
    // axis to 120.
    const double m = 1.05 * *std::max_element(values.begin(), values.end());
    // Written as a negation so that a NaN maximum also ends at the floor.
    if (!(m > floor))
        return floor;
    return std::ceil(m / 20) * 20;
}

std::string sensorGroupTitle(const SensorGroup& group)
{
    const auto* known = knownGroup(group);
    return known ? known->title : group.name;
}

std::string sensorGroupShortName(const SensorGroup& group)
{
    const auto* known = knownGroup(group);
    return known ? known->shortName : group.name;
}

const DynamicColor& sensorGroupTint(const SensorGroup& group)
{
    if (group.id == "gpu")
        return Palette::gpu();
    if (group.id == "battery")
        return Palette::battery();
    if (group.id == "ssd")
        return Palette::disk();
    if (group.id == "wifi")
        return Palette::network();
    return Palette::thermal();
}

bool isComputeGroup(const SensorGroup& group)
{
    return group.id == "pcores" || group.id == "ecores" || group.id == "cpu" || group.id == "gpu";
}

std::vector<double> activeReadings(const SensorGroup& group)
{
    std::vector<double> active;
    const bool compute = isComputeGroup(group);
    // Drops NaN and infinite readings for any group, but low ones just for compute groups: a
    // battery or SSD at 15 °C is a real temperature. Order is kept, positions are not.
    for (double reading : group.readings)
        if (std::isfinite(reading) && !(compute && reading < 20))
            active.push_back(reading);
    return active;
}

std::optional<std::pair<SensorGroup, double>> hottestSensorGroup(const std::vector<SensorGroup>& groups)
{
    std::optional<std::pair<SensorGroup, double>> hottest;
    for (const auto& group : groups) {
        const auto active = activeReadings(group);
        if (active.empty())
            continue;
        const double top = *std::max_element(active.begin(), active.end());
        // The strict comparison keeps the earlier group when two are equally hot. Groups without
        // active readings were skipped above, so the result is empty when all are idle.
        if (!hottest || top > hottest->second)
            hottest = std::pair { group, top };
    }
    return hottest;
}

const DynamicColor& temperatureColor(double celsius)
{
    if (celsius < 70)
        return Palette::battery();
    if (celsius < 88)
        return Palette::disk();
    return Palette::hot();
}

// Halfway up is 62.5 °C; 20 °C and below give 0, 105 °C and above give 1.
double heatFraction(double celsius) { return std::clamp((celsius - 20) / 85, 0.0, 1.0); }

std::pair<std::string, DynamicColor> fanSpeedWord(double rpm, double maxRPM)
{
    // The negated test counts NaN as off along with speeds below 1 rpm.
    if (!(rpm >= 1))
        return { "Off", Palette::secondaryText() };
    // Without a top speed there is no ratio to judge, so the word just says that the fan turns.
    // With one, 2400 of 4000 rpm is 0.6 and reads "Moderate".
    if (maxRPM <= 0)
        return { "Spinning", Palette::cpu() };
    const double ratio = rpm / maxRPM;
    if (ratio < 0.4)
        return { "Quiet", Palette::battery() };
    if (ratio < 0.75)
        return { "Moderate", Palette::cpu() };
    return { "Fast", Palette::disk() };
}

std::string rpmText(double rpm) { return countText(int64_t(std::round(rpm)), "rpm", std::string_view("rpm")); }

std::string rpmNumberText(double rpm)
{
    const std::string withUnit = rpmText(rpm);
    // Relies on rpmText() ending in " rpm"; a change to that ending must be made here and in
    // fanRangeText() too.
    return withUnit.substr(0, withUnit.size() - std::string_view(" rpm").size());
}

std::string fanRangeText(double minRPM, double maxRPM)
{
    if (!(maxRPM > 0))
        return "Top speed unknown";
    if (!(minRPM > 0))
        return "Up to " + rpmText(maxRPM);
    const std::string low = rpmText(minRPM);
    // Cuts the four characters of " rpm" from the lower end so the unit appears once: "Range
    // 200–900 rpm".
    return "Range " + low.substr(0, low.size() - 4) + "\u2013" + rpmText(maxRPM);
}

std::string coolingText(const std::vector<FanInfo>& fans, bool fanless)
{
    if (fans.empty())
        return fanless ? "No fans" : Dash;
    // Stopped fans are left out of the mean. Fans at 0 and 900 rpm give "1 of 2 fans · 900 rpm",
    // not an average of 450.
    std::vector<double> spinning;
    for (const auto& fan : fans)
        if (fan.rpm >= 1)
            spinning.push_back(fan.rpm);
    if (spinning.empty())
        return fans.size() == 1 ? "Fan off" : "Fans off";
    const double mean = std::accumulate(spinning.begin(), spinning.end(), 0.0) / double(spinning.size());
    const std::string speed = rpmText(mean);
    const auto n = fans.size();
    const auto k = spinning.size();
    if (n == 1)
        return "1 fan" + std::string(Middot) + speed;
    if (k == n)
        return std::to_string(n) + " fans" + Middot + speed;
    return std::to_string(k) + " of " + std::to_string(n) + " fans" + Middot + speed;
}

bool isFanlessModel() { return false; }

std::vector<int> balancedRowSizes(int count, int perRow)
{
    if (count <= 0 || perRow <= 0)
        return {};
    // Rounds up to the fewest rows that fit, then hands the remainder out one each to the first
    // rows. Five items at four per row make 3 and 2, not 4 and 1. The check above keeps both
    // divisors from being zero.
    const int rows = (count + perRow - 1) / perRow;
    const int base = count / rows;
    const int extra = count % rows;
    std::vector<int> sizes;
    for (int i = 0; i < rows; ++i)
        sizes.push_back(base + (i < extra ? 1 : 0));
    return sizes;
}

} // namespace tarnel
