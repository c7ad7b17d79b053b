/*
 * Picks temperature sensors by substrings of their names and turns their current values into a
 * processor mean or display groups. The temperature queries go through readingsMatching, which
 * calls the matching services again each time, so no reading is kept.
 */
#include "readers/HIDTemperatures.h"

#include <cmath>

namespace tarnel {

std::optional<double> plausibleMean(const std::vector<double>& values)
{
    // For 40, 50 and 200 the sum is 90 over a count of 2, giving 45; the 200 is left out of both.
    double sum = 0;
    size_t count = 0;
    for (double value : values) {
        if (value > 5 && value < 130) { // NaN fails both comparisons
            sum += value;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return sum / static_cast<double>(count);
}

HIDTemperatures::HIDTemperatures(std::vector<Service> services)
    : m_services(std::move(services))
{
}

std::vector<double> HIDTemperatures::readingsMatching(std::initializer_list<const char*> texts, bool plausibleOnly) const
{
    std::vector<double> readings;
    for (const auto& service : m_services) {
        bool matches = false;
        // Matching is case-sensitive, and a service that matches several texts is still read once.
        for (const char* text : texts)
            matches = matches || service.name.find(text) != std::string::npos;
        if (!matches || !service.temperature)
            continue;
        auto value = service.temperature();
        if (!value || (plausibleOnly && !(*value > 5 && *value < 130)))
            continue;
        readings.push_back(*value);
    }
    return readings;
}

std::optional<double> HIDTemperatures::cpuTemperature() const
{
    // No filter is needed here, as plausibleMean drops implausible values itself. The text "CPU"
    // counts here but forms no group in groups().
    return plausibleMean(readingsMatching({ "tdie", "ACC MTR", "CPU" }, false));
}

std::vector<SensorGroup> HIDTemperatures::groups() const
{
    std::vector<SensorGroup> groups;
    if (auto cpu = readingsMatching({ "tdie", "ACC MTR" }, true); !cpu.empty())
        groups.push_back({ "cpu", "Processor", "cpu", cpu });
    if (auto gpu = readingsMatching({ "GPU MTR" }, true); !gpu.empty())
        groups.push_back({ "gpu", "Graphics", "cube", gpu });
    if (auto ssd = ssdGroup())
        groups.push_back(*ssd);
    return groups;
}

std::optional<SensorGroup> HIDTemperatures::ssdGroup() const
{
    auto ssd = readingsMatching({ "NAND" }, true);
    if (ssd.empty())
        return std::nullopt;
    return SensorGroup { "ssd", "SSD", "internaldrive", ssd };
}

} // namespace tarnel
