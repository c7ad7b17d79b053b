#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarnel {

// The machine's product name as its firmware reports it: the DMI product name
// (or, where that is a placeholder, the product family) from
// <sysRoot>/class/dmi/id, else the device tree's model on boards without DMI.
// Cut before the first " (", as a product name "Laptop 13 (AMD Ryzen 7040)"
// is shown "Laptop 13". nullopt when nothing usable is reported.
std::optional<std::string> readProductName(const std::filesystem::path& sysRoot);

} // namespace tarnel
