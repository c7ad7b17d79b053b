/*
 * Gathers temperatures, fan speeds and system power into one SensorStats. With a controller
 * client, the first read discovers which keys belong to which group; later reads fetch just those
 * keys, drop values out of range and derive the averages from what is left. Without a client, the
 * named sensors supply the groups and the processor temperature, and nothing else is filled.
 * Reading can change the discovery state and the client's cache without a lock, so one reader must
 * not be used from two threads at once.
 */
#include "readers/SensorReader.h"

#include "readers/HwmonKeySource.h"

#include <cmath>
#include <functional>

namespace tarnel {
namespace {

namespace fs = std::filesystem;

struct GroupRule {
    const char* id;
    const char* name;
    const char* symbol;
    size_t cap;       // 0: no cap
    bool plausibleAtDiscovery; // the reading must be plausible when found, not just readable
};

// The ids are more than labels: lowestFor and fillFromGroups compare them as text, so renaming one
// here means changing it there too.
constexpr GroupRule PCores { "pcores", "Performance cores", "cpu", 16, false };
constexpr GroupRule ECores { "ecores", "Efficiency cores", "cpu", 12, false };
constexpr GroupRule Graphics { "gpu", "Graphics", "cube", 16, false };
constexpr GroupRule Battery { "battery", "Battery", "battery.75percent", 4, true };
constexpr GroupRule WiFi { "wifi", "Wi-Fi", "wifi", 1, true };

// Both bounds are exclusive, and a NaN fails the comparisons, so it is rejected as well.
bool plausible(double value)
{
    return value > 5 && value < 130;
}

// Core groups and graphics start at 20 °C: lower readings there are idle
// sensors or garbage; everything else may be cool.
double lowestFor(const std::string& id)
{
    return id == "pcores" || id == "ecores" || id == "gpu" ? 20.0 : 5.0;
}

std::optional<double> meanOf(const std::vector<double>& values)
{
    if (values.empty())
        return std::nullopt;
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum / static_cast<double>(values.size());
}

// Fills the temperatures that are means of groups; the named sensors give the
// processor's when no group does.
void fillFromGroups(SensorStats& stats, const std::function<std::optional<double>()>& fallbackCpu)
{
    std::vector<double> cpu;
    for (const auto& group : stats.groups) {
        if (group.id == "pcores" || group.id == "ecores" || group.id == "cpu")
            cpu.insert(cpu.end(), group.readings.begin(), group.readings.end());
    }
    // The mean is taken over single sensors, not over group means: eight at 60 and two at 40 give
    // 56, not 50. The fallback is called only when no core reading was kept.
    stats.cpuTemperature = cpu.empty() ? fallbackCpu() : meanOf(cpu);
    for (const auto& group : stats.groups) {
        if (group.id == "gpu" && !stats.gpuTemperature)
            stats.gpuTemperature = meanOf(group.readings);
        if (group.id == "battery" && !stats.batteryTemperature)
            stats.batteryTemperature = meanOf(group.readings);
    }
}

} // namespace

SensorReader::SensorReader(fs::path sysRoot)
{
    if (sysRoot.empty())
        return;
    auto keys = std::make_unique<HwmonKeySource>(std::move(sysRoot));
    // The named sensors must be taken before the move below, which leaves `keys` null. With no
    // keys at all, m_smc stays null and read() uses these sensors instead.
    m_hid = HIDTemperatures(keys->services());
    if (!keys->empty())
        m_smc = SMC::open(std::move(keys));
}

SensorReader::SensorReader(std::unique_ptr<SMC> smc, HIDTemperatures hid)
    : m_smc(std::move(smc))
    , m_hid(std::move(hid))
{
}

SensorStats SensorReader::read()
{
    if (m_smc)
        return readController();
    SensorStats stats;
    stats.cpuTemperature = m_hid.cpuTemperature();
    stats.groups = m_hid.groups();
    return stats;
}

void SensorReader::discover()
{
    // Set whatever is found, so an empty result is not retried by later reads; only another
    // explicit call searches again.
    m_discovered = true;
    if (!m_smc)
        return;
    std::vector<std::string> keys = m_smc->allKeys();
    struct KeyRule {
        GroupRule group;
        bool (*matches)(const std::string&);
    };
    const KeyRule rules[] = {
        { PCores, [](const std::string& k) { return k.starts_with("Tp"); } },
        { ECores, [](const std::string& k) { return k.starts_with("Te"); } },
        { Graphics, [](const std::string& k) { return k.starts_with("Tg"); } },
        { Battery, [](const std::string& k) { return k.starts_with("TB") && k.ends_with("T"); } },
        { WiFi, [](const std::string& k) { return k == "TW0P"; } },
    };
    m_groups.clear();
    for (const auto& rule : rules) {
        std::vector<std::string> candidates;
        for (const auto& key : keys) {
            if (!rule.matches(key))
                continue;
            // Each candidate is read before the cap applies, so unreadable keys do not take up
            // places in the group.
            auto value = m_smc->readKey(key);
            if (!value || (rule.group.plausibleAtDiscovery && !plausible(*value)))
                continue;
            candidates.push_back(key);
        }
        // The step is rounded up, so a group over its cap may end well below it: 20 candidates
        // with a cap of 16 give step 2 and keep 10.
        GroupKeys group { rule.group.id, rule.group.name, rule.group.symbol, keepEvenly(candidates, rule.group.cap) };
        if (!group.keys.empty())
            m_groups.push_back(std::move(group));
    }
}

SensorStats SensorReader::readController()
{
    if (!m_discovered)
        discover();
    SensorStats stats;
    for (const auto& group : m_groups) {
        std::vector<double> readings;
        double low = lowestFor(group.id);
        for (const auto& key : group.keys) {
            auto value = m_smc->readKey(key);
            // A value at or below the floor is left out of this result only. The key stays in
            // m_groups and its sensor returns once it reads higher.
            if (value && *value > low && *value < 130)
                readings.push_back(*value);
        }
        if (!readings.empty())
            stats.groups.push_back({ group.id, group.name, group.symbol, readings });
    }
    bool hasSSD = false;
    for (const auto& group : stats.groups)
        hasSSD = hasSSD || group.id == "ssd";
    // The named sensors add a drive group only when the controller's keys gave none, so it is not
    // listed twice.
    if (!hasSSD) {
        if (auto ssd = m_hid.ssdGroup())
            stats.groups.push_back(*ssd);
    }
    // Must run after the groups are complete, since the averages are computed from stats.groups.
    fillFromGroups(stats, [this] { return m_hid.cpuTemperature(); });

    auto count = m_smc->readKey("FNum");
    // A fan count that is negative, huge or not a number means no fans.
    int64_t fans = count && std::isfinite(*count) && *count > 0 ? static_cast<int64_t>(std::min(*count, 4.0)) : 0;
    for (int64_t i = 0; i < fans; ++i) {
        // Limiting the count to 4 keeps the index to one digit, so names such as F0Ac stay four
        // characters long; fourCharCode would drop the leading F of a longer one.
        std::string prefix = "F" + std::to_string(i);
        auto actual = m_smc->readKey(prefix + "Ac");
        // A fan without a current speed is skipped while the others keep their own index, so the
        // indices can have gaps.
        if (!actual)
            continue;
        FanInfo fan;
        fan.index = i;
        fan.rpm = *actual < 0 ? 0 : *actual;
        // A limit that cannot be read becomes 0, which looks the same as a reported 0.
        fan.minRPM = m_smc->readKey(prefix + "Mn").value_or(0);
        fan.maxRPM = m_smc->readKey(prefix + "Mx").value_or(0);
        stats.fans.push_back(fan);
    }
    // A reading outside these bounds, or a NaN, leaves systemPower untouched.
    if (auto power = m_smc->readKey("PSTR"); power && *power > 0.1 && *power < 1000)
        stats.systemPower = power;
    return stats;
}

} // namespace tarnel
