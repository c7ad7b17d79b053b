/*
 * Gathers temperatures, trip points and throttle counts from sysfs in two steps: one function
 * lists the folders or files, another reads values from that list. The overloads taking a sysRoot
 * chain both steps, so a frequent caller can keep the list and repeat only the second. A value
 * that cannot be read is left out; it does not fail the call.
 */
#include "platform/ThermalZones.h"

#include "platform/SysFs.h"

namespace tarnel {

namespace fs = std::filesystem;

std::vector<fs::path> thermalZoneFolders(const fs::path& sysRoot)
{
    std::vector<fs::path> folders;
    auto folder = sysRoot / "class/thermal";
    for (const auto& name : sysfs::listDir(folder)) {
        if (name.starts_with("thermal_zone"))
            folders.push_back(folder / name);
    }
    return folders;
}

std::vector<ThermalZone> readThermalZones(const std::vector<fs::path>& folders)
{
    // One zone per folder, in the same order, even if nothing in it can be read.
    std::vector<ThermalZone> zones;
    for (const auto& folder : folders) {
        ThermalZone zone;
        zone.type = sysfs::readLine(folder / "type").value_or("");
        zone.temperatureFile = folder / "temp";
        // Milli-degrees; a zone whose sensor failed reads an error or garbage.
        if (auto milli = sysfs::readInteger(folder / "temp"); milli && *milli > -100000 && *milli < 500000)
            zone.celsius = static_cast<double>(*milli) / 1000.0;
        // Trip numbers are taken to run without gaps: the first missing type file ends the search,
        // while an unusable temperature skips just that trip.
        for (int trip = 0; trip < 64; ++trip) {
            std::string stem = "trip_point_" + std::to_string(trip);
            auto type = sysfs::readLine(folder / (stem + "_type"));
            if (!type)
                break;
            auto milli = sysfs::readInteger(folder / (stem + "_temp"));
            // Disabled trips read as 0 or as very large values.
            if (!milli || *milli <= 0 || *milli >= 500000)
                continue;
            zone.trips.push_back({ *type, static_cast<double>(*milli) / 1000.0 });
        }
        zones.push_back(std::move(zone));
    }
    return zones;
}

std::vector<ThermalZone> readThermalZones(const fs::path& sysRoot)
{
    return readThermalZones(thermalZoneFolders(sysRoot));
}

std::vector<fs::path> throttleCounterFiles(const fs::path& sysRoot)
{
    std::vector<fs::path> files;
    auto folder = sysRoot / "devices/system/cpu";
    for (const auto& name : sysfs::listDir(folder)) {
        // "cpu0" and "cpu12" pass; "cpufreq" fails on its fourth character, which the size check
        // makes sure exists.
        if (name.size() <= 3 || !name.starts_with("cpu") || name[3] < '0' || name[3] > '9')
            continue;
        for (const char* counter : { "core_throttle_count", "package_throttle_count" }) {
            auto file = folder / name / "thermal_throttle" / counter;
            if (auto value = sysfs::readInteger(file); value && *value >= 0)
                files.push_back(std::move(file));
        }
    }
    return files;
}

std::optional<uint64_t> readThrottleCount(const std::vector<fs::path>& files)
{
    // Stays empty until one counter is read, so "no counters" differs from a sum of 0. A file that
    // has since vanished is skipped, which can lower the sum.
    std::optional<uint64_t> total;
    for (const auto& file : files) {
        auto value = sysfs::readInteger(file);
        if (value && *value >= 0)
            total = total.value_or(0) + static_cast<uint64_t>(*value);
    }
    return total;
}

std::optional<uint64_t> readThrottleCount(const fs::path& sysRoot)
{
    return readThrottleCount(throttleCounterFiles(sysRoot));
}

} // namespace tarnel
