#pragma once

#include "model/SettingChoices.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Format.h"

namespace tarnel::wording {

using tarnel::bytesText;
using tarnel::countText;
using tarnel::fixedText;
using tarnel::hoursAndMinutesText;
using tarnel::minutesText;
using tarnel::naturalList;
using tarnel::percentText;
using tarnel::wattsText;
inline std::string sizeText(double bytes)
{
    auto [number, unit] = tarnel::formatBytes(bytes, false);
    return number + " " + unit;
}

// A load in cores as a percentage text for the chosen scale: of one core, or of
// the whole computer (Preferences.cpuText).
std::string cpuText(double cores, int64_t processors, CPUScale scale);

} // namespace tarnel::wording
