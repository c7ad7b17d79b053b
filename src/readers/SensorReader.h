#pragma once

#include "model/SensorStats.h"
#include "readers/HIDTemperatures.h"
#include "readers/SMC.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarnel {

// Temperatures, fans and system power. With a management controller the
// groups come from its keys; without one, from the named sensors. On Linux
// the controller's keys and the named sensors are those a HwmonKeySource
// makes of the hardware-monitoring chips of <sysRoot>/class/hwmon, so the
// same rules (groups, caps, floors, fans) serve both.
class SensorReader {
public:
    struct GroupKeys {
        std::string id;
        std::string name;
        std::string symbol;
        std::vector<std::string> keys;
    };

    // The chips under `sysRoot`; none when it is empty.
    explicit SensorReader(std::filesystem::path sysRoot = "/sys");
    SensorReader(std::unique_ptr<SMC> smc, HIDTemperatures hid);

    SensorStats read();
    void discover();
    const std::vector<GroupKeys>& groupKeys() const { return m_groups; }

    // Keeps at most `cap` of `candidates`, evenly spread from the first.
    template <typename T>
    static std::vector<T> keepEvenly(const std::vector<T>& candidates, size_t cap);

private:
    SensorStats readController();

    std::unique_ptr<SMC> m_smc;
    std::vector<GroupKeys> m_groups;
    bool m_discovered = false;
    HIDTemperatures m_hid;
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
