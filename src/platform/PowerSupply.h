#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// One entry of <sysRoot>/class/power_supply with the attributes that the
// battery figures use, read as the kernel prints them (micro-units, tenths of
// a degree). Attributes the driver does not offer are missing from `values`.
struct PowerSupply {
    std::string name;
    std::filesystem::path folder;
    std::string type;  // "Battery", "Mains", "USB", "UPS", "Wireless"
    std::string scope; // "Device" for the batteries of mice and headsets
    std::map<std::string, std::string> values;

    std::optional<int64_t> integer(const std::string& key) const;
    std::optional<std::string> text(const std::string& key) const;
};

// Every supply with its attributes; empty when the folder is missing.
std::vector<PowerSupply> readPowerSupplies(const std::filesystem::path& sysRoot);

} // namespace tarnel
