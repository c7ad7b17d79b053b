#include "readers/SensorReader.h"

#include "platform/CpuTopology.h"
#include "platform/Hwmon.h"
#include "platform/PowerSupply.h"
#include "platform/SysFs.h"
#include "platform/ThermalZones.h"

#include <cmath>
#include <map>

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

constexpr GroupRule PCores { "pcores", "Performance cores", "cpu", 16, false };
constexpr GroupRule ECores { "ecores", "Efficiency cores", "cpu", 12, false };
constexpr GroupRule Processor { "cpu", "Processor", "cpu", 0, false };
constexpr GroupRule Graphics { "gpu", "Graphics", "cube", 16, false };
constexpr GroupRule Battery { "battery", "Battery", "battery.75percent", 4, true };
constexpr GroupRule WiFi { "wifi", "Wi-Fi", "wifi", 1, true };
constexpr GroupRule SSD { "ssd", "SSD", "internaldrive", 0, false };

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

// Fills the temperatures that are means of groups.
void fillFromGroups(SensorStats& stats, std::optional<double> fallbackCpu)
{
    std::vector<double> cpu;
    for (const auto& group : stats.groups) {
        if (group.id == "pcores" || group.id == "ecores" || group.id == "cpu")
            cpu.insert(cpu.end(), group.readings.begin(), group.readings.end());
    }
    stats.cpuTemperature = cpu.empty() ? fallbackCpu : meanOf(cpu);
    for (const auto& group : stats.groups) {
        if (group.id == "gpu" && !stats.gpuTemperature)
            stats.gpuTemperature = meanOf(group.readings);
        if (group.id == "battery" && !stats.batteryTemperature)
            stats.batteryTemperature = meanOf(group.readings);
    }
}

std::optional<double> readInput(const SensorReader::Input& input)
{
    auto raw = sysfs::readInteger(input.file);
    if (!raw)
        return std::nullopt;
    return static_cast<double>(*raw) / input.divisor;
}

const GroupRule* ruleFor(const HwmonSensor& sensor, const std::set<int64_t>& eCores, bool chipHasTdie)
{
    const std::string& chip = sensor.chip;
    const std::string& label = sensor.label;
    if (chip == "coretemp") {
        if (label.starts_with("Core ")) {
            auto id = sysfs::parseInteger(std::string_view(label).substr(5));
            return id && eCores.contains(*id) ? &ECores : &PCores;
        }
        return &Processor; // "Package id N"
    }
    if (chip == "k10temp" || chip == "zenpower") {
        if (label.starts_with("Tccd"))
            return &PCores;
        if (label == "Tctl" && chipHasTdie)
            return nullptr; // Tctl is Tdie plus a fan-control offset
        return &Processor;
    }
    if (chip == "cpu_thermal" || chip == "cpu-thermal" || chip == "soc_thermal" || chip.starts_with("cpu"))
        return &Processor;
    if (chip == "amdgpu" || chip == "radeon" || chip == "nouveau" || chip == "i915" || chip == "xe")
        return &Graphics;
    if (chip == "nvme" || chip == "drivetemp")
        return &SSD;
    if (chip.starts_with("iwlwifi") || chip.starts_with("ath1") || chip.starts_with("mt7") || chip.starts_with("rtw"))
        return &WiFi;
    if (chip.starts_with("BAT"))
        return &Battery;
    return nullptr;
}

} // namespace

SensorReader::SensorReader(fs::path sysRoot)
    : m_sysRoot(std::move(sysRoot))
{
}

SensorReader::SensorReader(std::unique_ptr<SMC> smc, HIDTemperatures hid, fs::path sysRoot)
    : m_smc(std::move(smc))
    , m_hid(std::move(hid))
    , m_sysRoot(std::move(sysRoot))
{
}

SensorStats SensorReader::read()
{
    if (m_smc)
        return readController();
    if (!m_hid.empty()) {
        SensorStats stats;
        stats.cpuTemperature = m_hid.cpuTemperature();
        stats.groups = m_hid.groups();
        return stats;
    }
    if (m_sysRoot.empty())
        return {};
    return readHwmon();
}

void SensorReader::discover()
{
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
            auto value = m_smc->readKey(key);
            if (!value || (rule.group.plausibleAtDiscovery && !plausible(*value)))
                continue;
            candidates.push_back(key);
        }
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
            if (value && *value > low && *value < 130)
                readings.push_back(*value);
        }
        if (!readings.empty())
            stats.groups.push_back({ group.id, group.name, group.symbol, readings });
    }
    bool hasSSD = false;
    for (const auto& group : stats.groups)
        hasSSD = hasSSD || group.id == "ssd";
    if (!hasSSD) {
        if (auto ssd = m_hid.ssdGroup())
            stats.groups.push_back(*ssd);
    }
    fillFromGroups(stats, m_hid.cpuTemperature());

    auto count = m_smc->readKey("FNum");
    // A fan count that is negative, huge or not a number means no fans.
    int64_t fans = count && std::isfinite(*count) && *count > 0 ? static_cast<int64_t>(std::min(*count, 4.0)) : 0;
    for (int64_t i = 0; i < fans; ++i) {
        std::string prefix = "F" + std::to_string(i);
        auto actual = m_smc->readKey(prefix + "Ac");
        if (!actual)
            continue;
        FanInfo fan;
        fan.index = i;
        fan.rpm = *actual < 0 ? 0 : *actual;
        fan.minRPM = m_smc->readKey(prefix + "Mn").value_or(0);
        fan.maxRPM = m_smc->readKey(prefix + "Mx").value_or(0);
        stats.fans.push_back(fan);
    }
    if (auto power = m_smc->readKey("PSTR"); power && *power > 0.1 && *power < 1000)
        stats.systemPower = power;
    return stats;
}

void SensorReader::discoverChips()
{
    m_hwmonDiscovered = true;
    std::set<int64_t> eCores = readEfficiencyCoreIds(m_sysRoot);
    std::vector<HwmonSensor> sensors = discoverHwmon(m_sysRoot);
    std::set<std::string> chipsWithTdie;
    for (const auto& sensor : sensors) {
        if (sensor.kind == HwmonKind::Temperature && sensor.label == "Tdie")
            chipsWithTdie.insert(sensor.input.parent_path().string());
    }

    const GroupRule* order[] = { &PCores, &ECores, &Processor, &Graphics, &Battery, &WiFi, &SSD };
    std::map<std::string, std::vector<Input>> candidates;
    auto consider = [&](const GroupRule& rule, Input input) {
        auto value = readInput(input);
        if (!value || (rule.plausibleAtDiscovery && !plausible(*value)))
            return;
        candidates[rule.id].push_back(std::move(input));
    };
    for (const auto& sensor : sensors) {
        if (sensor.kind == HwmonKind::Fan) {
            m_fans.push_back({ sensor.input, sensor.min, sensor.max });
            continue;
        }
        if (sensor.kind != HwmonKind::Temperature)
            continue;
        if (const GroupRule* rule = ruleFor(sensor, eCores, chipsWithTdie.contains(sensor.input.parent_path().string())))
            consider(*rule, { sensor.input, 1000 });
    }
    // The battery's own sensor, in tenths of a degree, when hwmon has none.
    if (!candidates.contains("battery")) {
        for (const auto& supply : readPowerSupplies(m_sysRoot)) {
            if (supply.type == "Battery" && supply.scope != "Device" && supply.values.contains("temp"))
                consider(Battery, { supply.folder / "temp", 10 });
        }
    }
    // Without a processor sensor among the chips, the thermal zones of the
    // processor package stand in.
    if (!candidates.contains("pcores") && !candidates.contains("ecores") && !candidates.contains("cpu")) {
        for (const auto& zone : readThermalZones(m_sysRoot)) {
            if (zone.type == "x86_pkg_temp" || zone.type == "cpu-thermal" || zone.type == "cpu_thermal"
                || zone.type == "soc_thermal")
                consider(Processor, { zone.temperatureFile, 1000 });
        }
    }
    for (const GroupRule* rule : order) {
        auto found = candidates.find(rule->id);
        if (found != candidates.end())
            m_inputGroups.push_back({ rule->id, rule->name, rule->symbol, keepEvenly(found->second, rule->cap) });
    }
}

SensorStats SensorReader::readHwmon()
{
    if (!m_hwmonDiscovered)
        discoverChips();
    SensorStats stats;
    for (const auto& group : m_inputGroups) {
        std::vector<double> readings;
        double low = lowestFor(group.id);
        for (const auto& input : group.inputs) {
            auto value = readInput(input);
            if (value && *value > low && *value < 130)
                readings.push_back(*value);
        }
        if (!readings.empty())
            stats.groups.push_back({ group.id, group.name, group.symbol, readings });
    }
    fillFromGroups(stats, std::nullopt);
    for (size_t i = 0; i < m_fans.size() && i < 4; ++i) {
        auto actual = readHwmonValue(m_fans[i].input, HwmonKind::Fan);
        if (!actual)
            continue;
        FanInfo fan;
        fan.index = static_cast<int64_t>(i);
        fan.rpm = *actual < 0 ? 0 : *actual;
        fan.minRPM = m_fans[i].min.empty() ? 0 : readHwmonValue(m_fans[i].min, HwmonKind::Fan).value_or(0);
        fan.maxRPM = m_fans[i].max.empty() ? 0 : readHwmonValue(m_fans[i].max, HwmonKind::Fan).value_or(0);
        stats.fans.push_back(fan);
    }
    return stats;
}

} // namespace tarnel
