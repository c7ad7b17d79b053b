#pragma once

#include "model/SettingChoices.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The general text formatters that the health verdict and the battery wording
// use. They belong to the shared view kit's formatting header; until that
// header is part of the tree, Wording.cpp carries the same functions.
#if __has_include("model/Format.h")
#include "model/Format.h"
#define TARNEL_HAS_SHARED_FORMAT 1
#endif

namespace tarnel::wording {

#ifdef TARNEL_HAS_SHARED_FORMAT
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
#else
std::string fixedText(double value, int decimals);
std::string bytesText(double bytes, bool decimal);
std::string percentText(double percent);
std::string wattsText(double watts);
std::string minutesText(int64_t minutes);
std::string hoursAndMinutesText(int64_t minutes);
std::string countText(int64_t count, std::string_view singular,
    std::optional<std::string_view> plural = std::nullopt);
std::string naturalList(const std::vector<std::string>& items);
// formatBytes in base 1024, number and unit joined by one space.
std::string sizeText(double bytes);
#endif

// A load in cores as a percentage text for the chosen scale: of one core, or of
// the whole computer (Preferences.cpuText).
std::string cpuText(double cores, int64_t processors, CPUScale scale);

} // namespace tarnel::wording
