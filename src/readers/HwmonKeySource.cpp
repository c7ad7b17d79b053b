/*
 * Turns the hardware-monitoring sensors into a table of four-character keys and a list of named
 * services, then answers encoded controller requests from that table. The constructor does the
 * discovery once: it sorts the temperature files by role, numbers them into keys, and falls back
 * to other sources for processors and batteries without chip sensors. A sensor's entry holds a
 * function that reads its file again, so call() fetches a current value while the set of keys
 * stays fixed.
 */
#include "readers/HwmonKeySource.h"

#include "platform/CpuTopology.h"
#include "platform/Hwmon.h"
#include "platform/PowerSupply.h"
#include "platform/SysFs.h"
#include "platform/ThermalZones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace tarnel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view Digits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The n-th two-character suffix of a key ("00", "01", … "ZZ").
std::string twoDigits(size_t n)
{
    // Base 62 with the high digit first: 9 gives "09", 10 gives "0a" and 62 gives "10". From 3844
    // on the suffixes start over at "00".
    return { Digits[(n / Digits.size()) % Digits.size()], Digits[n % Digits.size()] };
}

// A temperature file and the divisor to degrees.
std::function<std::optional<double>()> reading(fs::path file, double divisor)
{
    // The path is moved into the lambda, so the function can outlive the sensor list it came from.
    // With divisor 1000 a raw 45500 becomes 45.5; with divisor 10 a raw 305 becomes 30.5.
    return [file = std::move(file), divisor]() -> std::optional<double> {
        auto raw = sysfs::readInteger(file);
        if (!raw)
            return std::nullopt;
        return static_cast<double>(*raw) / divisor;
    };
}

std::function<std::optional<double>()> fanReading(fs::path file)
{
    return [file = std::move(file)] { return readHwmonValue(file, HwmonKind::Fan); };
}

enum class Role { performanceCore, efficiencyCore, package, graphics, drive, wifi, battery, none };

// The chip's name decides first, and the label only refines it for the coretemp, k10temp and
// zenpower chips. Role::none, which an unknown chip also gets, keeps a sensor out of both the keys
// and the services.
Role roleOf(const HwmonSensor& sensor, const std::set<int64_t>& eCores, bool chipHasTdie)
{
    const std::string& chip = sensor.chip;
    const std::string& label = sensor.label;
    if (chip == "coretemp") {
        if (label.starts_with("Core ")) {
            // "Core 4" yields id 4, which is looked up among the efficiency core ids. An id that
            // does not parse or is not listed counts as a performance core, so with an empty set
            // the cores all become "Tp" keys.
            auto id = sysfs::parseInteger(std::string_view(label).substr(5));
            return id && eCores.contains(*id) ? Role::efficiencyCore : Role::performanceCore;
        }
        return Role::package; // "Package id N"
    }
    if (chip == "k10temp" || chip == "zenpower") {
        if (label.starts_with("Tccd"))
            return Role::performanceCore;
        if (label == "Tctl" && chipHasTdie)
            return Role::none; // Tctl is Tdie plus a fan-control offset
        return Role::package;
    }
    if (chip == "cpu_thermal" || chip == "cpu-thermal" || chip == "soc_thermal" || chip.starts_with("cpu"))
        return Role::package;
    if (chip == "amdgpu" || chip == "radeon" || chip == "nouveau" || chip == "i915" || chip == "xe")
        return Role::graphics;
    if (chip == "nvme" || chip == "drivetemp")
        return Role::drive;
    if (chip.starts_with("iwlwifi") || chip.starts_with("ath1") || chip.starts_with("mt7") || chip.starts_with("rtw"))
        return Role::wifi;
    if (chip.starts_with("BAT"))
        return Role::battery;
    return Role::none;
}

std::string sensorName(const HwmonSensor& sensor)
{
    std::string name = sensor.chip;
    if (!sensor.device.empty())
        name += " " + sensor.device;
    name += " " + (sensor.label.empty() ? "temp" + std::to_string(sensor.index) : sensor.label);
    return name;
}

} // namespace

void HwmonKeySource::add(std::string name, std::string type, std::function<std::optional<double>()> read)
{
    m_keys.push_back({ std::move(name), std::move(type), std::move(read) });
}

HwmonKeySource::HwmonKeySource(fs::path sysRoot)
{
    // This entry must stay at the front: its read function is filled in through front() at the
    // end, and empty() counts on this one key being there even without sensors.
    m_keys.push_back({ "#KEY", "ui32", {} });
    const std::set<int64_t> eCores = readEfficiencyCoreIds(sysRoot);
    const std::vector<HwmonSensor> sensors = discoverHwmon(sysRoot);
    // Collected in a pass of its own because Tctl may be listed before Tdie. The set holds the
    // chips' folders, not their names, so two chips of the same name are each judged by their own
    // labels.
    std::set<fs::path> chipsWithTdie;
    for (const auto& sensor : sensors) {
        if (sensor.kind == HwmonKind::Temperature && sensor.label == "Tdie")
            chipsWithTdie.insert(sensor.input.parent_path());
    }

    std::vector<fs::path> performance, efficiency, graphics, batteries;
    std::vector<std::pair<std::string, fs::path>> packages;
    std::optional<fs::path> wifi;
    // The pointers refer into sensors, which is const and lives until the constructor returns; the
    // keys made from them take copies of the paths.
    std::vector<const HwmonSensor*> fans;
    for (const auto& sensor : sensors) {
        if (sensor.kind == HwmonKind::Fan) {
            fans.push_back(&sensor);
            continue;
        }
        if (sensor.kind != HwmonKind::Temperature)
            continue;
        switch (roleOf(sensor, eCores, chipsWithTdie.contains(sensor.input.parent_path()))) {
        case Role::performanceCore:
            performance.push_back(sensor.input);
            break;
        case Role::efficiencyCore:
            efficiency.push_back(sensor.input);
            break;
        case Role::package:
            packages.emplace_back(sensorName(sensor), sensor.input);
            break;
        case Role::graphics:
            graphics.push_back(sensor.input);
            break;
        case Role::drive:
            m_services.push_back({ "NAND " + sensorName(sensor), reading(sensor.input, 1000) });
            break;
        case Role::wifi:
            // There is a single Wi-Fi key, so the first such sensor wins.
            if (!wifi)
                wifi = sensor.input;
            break;
        case Role::battery:
            batteries.push_back(sensor.input);
            break;
        case Role::none:
            break;
        }
    }
    // Without a processor sensor among the chips, the processor package's
    // thermal zones stand in.
    if (performance.empty() && efficiency.empty() && packages.empty()) {
        for (const auto& zone : readThermalZones(sysRoot)) {
            if (zone.type == "x86_pkg_temp" || zone.type == "cpu-thermal" || zone.type == "cpu_thermal"
                || zone.type == "soc_thermal")
                packages.emplace_back("thermal zone " + zone.type, zone.temperatureFile);
        }
    }

    for (size_t i = 0; i < performance.size(); ++i)
        add("Tp" + twoDigits(i), "flt ", reading(performance[i], 1000));
    // A package or die sensor stands for the cores of a processor that has no
    // sensor per core.
    if (performance.empty() && efficiency.empty()) {
        for (size_t i = 0; i < packages.size(); ++i)
            add("Tp" + twoDigits(i), "flt ", reading(packages[i].second, 1000));
    }
    for (size_t i = 0; i < efficiency.size(); ++i)
        add("Te" + twoDigits(i), "flt ", reading(efficiency[i], 1000));
    for (size_t i = 0; i < graphics.size(); ++i)
        add("Tg" + twoDigits(i), "flt ", reading(graphics[i], 1000));
    // The index has one character between "TB" and "T", which limits the keys to 62 batteries. The
    // counter is declared outside the loop because the fallback below numbers its keys with it,
    // starting from 0.
    size_t battery = 0;
    for (; battery < batteries.size() && battery < Digits.size(); ++battery)
        add("TB" + std::string(1, Digits[battery]) + "T", "flt ", reading(batteries[battery], 1000));
    // The battery's own sensor, in tenths of a degree, when hwmon has none.
    if (batteries.empty()) {
        for (const auto& supply : readPowerSupplies(sysRoot)) {
            if (battery < Digits.size() && supply.type == "Battery" && supply.scope != "Device"
                && supply.values.contains("temp"))
                add("TB" + std::string(1, Digits[battery++]) + "T", "flt ", reading(supply.folder / "temp", 10));
        }
    }
    if (wifi)
        add("TW0P", "flt ", reading(*wifi, 1000));
    // Fan keys have one digit for the index; the controller's rules handle four fans.
    const size_t fanCount = std::min<size_t>(fans.size(), 10);
    if (fanCount > 0) {
        add("FNum", "ui8 ", [fanCount] { return std::optional(static_cast<double>(fanCount)); });
        for (size_t i = 0; i < fanCount; ++i) {
            const std::string prefix = "F" + std::to_string(i);
            add(prefix + "Ac", "flt ", fanReading(fans[i]->input));
            if (!fans[i]->min.empty())
                add(prefix + "Mn", "flt ", fanReading(fans[i]->min));
            if (!fans[i]->max.empty())
                add(prefix + "Mx", "flt ", fanReading(fans[i]->max));
        }
    }
    // The "CPU " prefix is what HIDTemperatures::cpuTemperature matches. Packages go in here even
    // when they also became "Tp" keys above.
    for (const auto& [name, file] : packages)
        m_services.push_back({ "CPU " + name, reading(file, 1000) });

    // Taken last, so that it covers every key including "#KEY" itself: with one package sensor and
    // nothing else it is 2.
    const auto count = static_cast<double>(m_keys.size());
    m_keys.front().read = [count] { return std::optional(count); };
}

std::vector<std::string> HwmonKeySource::keyNames() const
{
    std::vector<std::string> names;
    for (const Key& key : m_keys)
        names.push_back(key.name);
    return names;
}

// An answer starts as a failure, and the result becomes 0 only on the paths that fill it in. An
// unknown key, a failed read or an unhandled command on a known key leaves it at 1.
std::optional<std::array<uint8_t, SMCRequest::Size>> HwmonKeySource::call(const std::array<uint8_t, SMCRequest::Size>& raw)
{
    const SMCRequest request = SMCRequest::decode(raw);
    SMCRequest answer;
    answer.result = 1; // the controller's "no such key"
    if (request.command == SMCRequest::KeyAtIndex) {
        if (request.index < m_keys.size()) {
            answer.key = fourCharCode(m_keys[request.index].name);
            answer.result = 0;
        }
        return answer.encode();
    }
    for (const Key& key : m_keys) {
        if (fourCharCode(key.name) != request.key)
            continue;
        answer.key = request.key;
        if (request.command == SMCRequest::KeyInformation) {
            answer.dataType = fourCharCode(key.type);
            // These sizes must agree with what ReadKey writes below: one byte for "ui8 ", four for
            // a float or a "ui32".
            answer.dataSize = key.type == "ui8 " ? 1 : 4;
            answer.result = 0;
        } else if (request.command == SMCRequest::ReadKey) {
            // A file that is gone or holds garbage reads as a key that does not answer.
            const std::optional<double> value = key.read ? key.read() : std::nullopt;
            if (!value || !std::isfinite(*value))
                break;
            if (key.type == "flt ") {
                // The float goes out in the machine's own byte order, unlike the "ui32" below,
                // which is written highest byte first.
                const float single = static_cast<float>(*value);
                std::memcpy(answer.bytes.data(), &single, sizeof single);
            } else if (key.type == "ui8 ") {
                answer.bytes[0] = static_cast<uint8_t>(std::clamp(*value, 0.0, 255.0));
            } else {
                // Clamped before the cast, as converting an out-of-range double to an integer is
                // undefined. A count of 258 becomes the bytes 0, 0, 1, 2.
                const auto whole = static_cast<uint32_t>(std::clamp(*value, 0.0, 4294967295.0));
                for (int i = 0; i < 4; ++i)
                    answer.bytes[size_t(i)] = static_cast<uint8_t>(whole >> (24 - 8 * i));
            }
            answer.result = 0;
        }
        break;
    }
    return answer.encode();
}

} // namespace tarnel
