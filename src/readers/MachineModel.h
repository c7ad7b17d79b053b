#pragma once

#include <filesystem>
#include <string>

namespace tarnel {

// The machine's product name for the summary, the share image and the
// thermal views: the firmware's product name, or "Computer" when it gives none.
std::string machineModelName(const std::filesystem::path& sysRoot = "/sys");

} // namespace tarnel
