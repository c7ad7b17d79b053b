/*
 * Takes a snapshot of the power supplies below a sysfs root: a fixed list of attribute files is
 * read once into a string map, and the accessors look values up and interpret them later. Nothing
 * is read again afterwards, so fresh figures need a new call of readPowerSupplies.
 */
#include "platform/PowerSupply.h"

#include "platform/SysFs.h"

namespace tarnel {

std::optional<int64_t> PowerSupply::integer(const std::string& key) const
{
    auto found = values.find(key);
    return found == values.end() ? std::nullopt : sysfs::parseInteger(found->second);
}

std::optional<std::string> PowerSupply::text(const std::string& key) const
{
    auto found = values.find(key);
    // A blank attribute counts as missing, so a returned text has at least one character.
    if (found == values.end() || found->second.empty())
        return std::nullopt;
    return found->second;
}

std::vector<PowerSupply> readPowerSupplies(const std::filesystem::path& sysRoot)
{
    static const char* const Attributes[] = { "present", "online", "status", "capacity", "capacity_level",
        "charge_now", "charge_full", "charge_full_design", "energy_now", "energy_full", "energy_full_design",
        "voltage_now", "voltage_min_design", "current_now", "power_now", "cycle_count", "temp", "health",
        "time_to_empty_now", "time_to_empty_avg", "time_to_full_now", "time_to_full_avg", "model_name",
        "manufacturer", "voltage_max", "current_max", "usb_type", "charge_type" };
    std::vector<PowerSupply> supplies;
    auto folder = sysRoot / "class/power_supply";
    for (const auto& name : sysfs::listDir(folder)) {
        PowerSupply supply;
        supply.name = name;
        supply.folder = folder / name;
        // A supply without a readable type or scope is still listed, with an empty string there.
        supply.type = sysfs::readLine(folder / name / "type").value_or("");
        supply.scope = sysfs::readLine(folder / name / "scope").value_or("");
        for (const char* attribute : Attributes) {
            // An unreadable file adds no key, which is how integer() and text() come to report it
            // as absent.
            if (auto value = sysfs::readLine(folder / name / attribute))
                supply.values.emplace(attribute, std::move(*value));
        }
        supplies.push_back(std::move(supply));
    }
    return supplies;
}

} // namespace tarnel
