#pragma once

#include "model/SensorStats.h"
#include "readers/HIDTemperatures.h"
#include "readers/SMC.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnel {

// Temperatures, fans and system power. With a management controller the
// groups come from its keys; without one, from the named sensors; on Linux,
// where neither exists, from the hardware-monitoring chips of
// <sysRoot>/class/hwmon (coretemp, k10temp, amdgpu, nvme, iwlwifi, …), the
// battery's own sensor and, for the processor, the thermal zones. All three
// build the same groups with the same caps and plausibility rules.
class SensorReader {
public:
    struct GroupKeys {
        std::string id;
        std::string name;
        std::string symbol;
        std::vector<std::string> keys;
    };

    // One file that holds a temperature, and the divisor to degrees.
    struct Input {
        std::filesystem::path file;
        double divisor = 1000;
    };
    struct InputGroup {
        std::string id;
        std::string name;
        std::string symbol;
        std::vector<Input> inputs;
    };
    struct FanInputs {
        std::filesystem::path input, min, max;
    };

    explicit SensorReader(std::filesystem::path sysRoot = "/sys");
    SensorReader(std::unique_ptr<SMC> smc, HIDTemperatures hid, std::filesystem::path sysRoot = {});

    SensorStats read();
    void discover();
    const std::vector<GroupKeys>& groupKeys() const { return m_groups; }
    const std::vector<InputGroup>& inputGroups() const { return m_inputGroups; }

    // Keeps at most `cap` of `candidates`, evenly spread from the first.
    template <typename T>
    static std::vector<T> keepEvenly(const std::vector<T>& candidates, size_t cap);

private:
    SensorStats readController();
    SensorStats readHwmon();
    void discoverChips();

    std::unique_ptr<SMC> m_smc;
    std::vector<GroupKeys> m_groups;
    bool m_discovered = false;
    HIDTemperatures m_hid;

    std::filesystem::path m_sysRoot;
    bool m_hwmonDiscovered = false;
    std::vector<InputGroup> m_inputGroups;
    std::vector<FanInputs> m_fans;
};

template <typename T>
std::vector<T> SensorReader::keepEvenly(const std::vector<T>& candidates, size_t cap)
{
    if (cap == 0 || candidates.size() <= cap)
        return candidates;
    size_t step = (candidates.size() + cap - 1) / cap;
    std::vector<T> kept;
    for (size_t i = 0; i < candidates.size(); i += step)
        kept.push_back(candidates[i]);
    return kept;
}

} // namespace tarnel
