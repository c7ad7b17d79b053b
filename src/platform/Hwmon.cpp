/*
 * Turns the hwmon class folder of sysfs into one flat list of sensors and later converts single
 * raw readings. Each chip folder is scanned by file name: parseInputName decides which files are
 * inputs, and the rest of a sensor comes from files that share its stem. Discovery reads no
 * measurement, only names and paths. A caller hands a sensor's path back to readHwmonValue
 * together with its kind, since the number in the file does not tell its unit.
 */
#include "platform/Hwmon.h"

#include "platform/SysFs.h"

#include <algorithm>
#include <system_error>

namespace tarnel {
namespace {

namespace fs = std::filesystem;

struct InputName {
    HwmonKind kind;
    int index;
};

// "temp3_input" -> (Temperature, 3); power chips offer power1_input or power1_average.
std::optional<InputName> parseInputName(const std::string& file)
{
    struct Prefix {
        std::string_view text;
        HwmonKind kind;
    };
    // The first prefix that fits settles the answer: a later mismatch returns at once, as no name
    // can begin with two of them.
    for (Prefix prefix : { Prefix { "temp", HwmonKind::Temperature }, Prefix { "fan", HwmonKind::Fan },
             Prefix { "power", HwmonKind::Power } }) {
        if (!file.starts_with(prefix.text))
            continue;
        std::string_view rest = std::string_view(file).substr(prefix.text.size());
        size_t underscore = rest.find('_');
        if (underscore == std::string_view::npos)
            return std::nullopt;
        // The suffix runs from the first underscore to the end, so "temp1_crit_alarm" gives
        // "_crit_alarm" and is refused.
        std::string_view suffix = rest.substr(underscore);
        if (suffix != "_input" && !(prefix.kind == HwmonKind::Power && suffix == "_average"))
            return std::nullopt;
        auto index = sysfs::parseInteger(rest.substr(0, underscore));
        // The bound also keeps the cast to int below free of loss.
        if (!index || *index < 0 || *index > 1000)
            return std::nullopt;
        return InputName { prefix.kind, static_cast<int>(*index) };
    }
    return std::nullopt;
}

} // namespace

std::vector<HwmonSensor> discoverHwmon(const fs::path& sysRoot)
{
    std::vector<HwmonSensor> sensors;
    auto folder = sysRoot / "class/hwmon";
    for (const auto& hwmon : sysfs::listDir(folder)) {
        fs::path chipFolder = folder / hwmon;
        std::string chip = sysfs::readLine(chipFolder / "name").value_or("");
        // With an error code, a chip without a device link yields an empty path, and so an empty
        // name, instead of an exception.
        std::error_code error;
        std::string device = fs::read_symlink(chipFolder / "device", error).filename().string();
        std::vector<HwmonSensor> found;
        for (const auto& file : sysfs::listDir(chipFolder)) {
            auto input = parseInputName(file);
            if (!input)
                continue;
            // A chip may offer both power1_input and power1_average: keep one.
            bool duplicate = std::any_of(found.begin(), found.end(),
                [&](const HwmonSensor& other) { return other.kind == input->kind && other.index == input->index; });
            if (duplicate)
                continue;
            // "fan2_input" gives "fan2", from which "fan2_label", "fan2_min" and "fan2_max" are
            // built.
            std::string stem = file.substr(0, file.find('_'));
            HwmonSensor sensor;
            sensor.chip = chip;
            sensor.device = device;
            sensor.kind = input->kind;
            sensor.index = input->index;
            sensor.label = sysfs::readLine(chipFolder / (stem + "_label")).value_or("");
            sensor.input = chipFolder / file;
            if (input->kind == HwmonKind::Fan) {
                if (fs::exists(chipFolder / (stem + "_min"), error))
                    sensor.min = chipFolder / (stem + "_min");
                if (fs::exists(chipFolder / (stem + "_max"), error))
                    sensor.max = chipFolder / (stem + "_max");
            }
            found.push_back(std::move(sensor));
        }
        // Sorted within one chip before joining the list, so chips keep their folder order. Kinds
        // follow the order of the enum, and indexes compare as numbers: temp2 comes before temp10,
        // which sorting by name would reverse.
        std::stable_sort(found.begin(), found.end(), [](const HwmonSensor& a, const HwmonSensor& b) {
            return a.kind != b.kind ? a.kind < b.kind : a.index < b.index;
        });
        sensors.insert(sensors.end(), found.begin(), found.end());
    }
    return sensors;
}

std::optional<double> readHwmonValue(const fs::path& file, HwmonKind kind)
{
    auto value = sysfs::readInteger(file);
    if (!value)
        return std::nullopt;
    switch (kind) {
    case HwmonKind::Temperature:
        // 45500 becomes 45.5.
        return static_cast<double>(*value) / 1000.0;
    case HwmonKind::Fan:
        return static_cast<double>(*value);
    case HwmonKind::Power:
        // 12500000 becomes 12.5.
        return static_cast<double>(*value) / 1e6;
    }
    // Reached only with a kind outside the enum.
    return std::nullopt;
}

} // namespace tarnel
