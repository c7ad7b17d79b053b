#pragma once

#include "model/SettingChoices.h"

#include <cstdint>
#include <locale>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The short texts every screen, export and the command line show for figures. Fixed-point
// numbers never follow the locale (a point is always the decimal separator); only countText
// groups its digits as the user's locale does.

// A figure split in two, so that a view can set the number and its unit in different fonts.
struct NumberAndUnit {
    std::string number;
    std::string unit;

    bool operator==(const NumberAndUnit&) const = default;
};

// Every byte figure counts in powers of 1000, memory as well as disks, so that "GB" means the
// same on every screen; a setting held in GB or MB holds this many bytes per unit.
inline constexpr double BytesPerMB = 1e6;
inline constexpr double BytesPerGB = 1e9;

// Bytes as "bytes", "KB", "MB", "GB", "TB" or "PB". Sizes (`smallUnits`: files, disks, amounts
// moved) go down to bytes; memory figures never read below MB.
NumberAndUnit formatBytes(double bytes, bool smallUnits);
std::string bytesText(double bytes, bool smallUnits);
// Bytes per second as kB/s, MB/s or GB/s; with `bits`, as kb/s, Mb/s or Gb/s.
NumberAndUnit formatRate(double bytesPerSecond, bool bits);
std::string wattsText(double watts);
// A percentage from 0 to 100.
std::string percentText(double percent);
// A fraction from 0 to 1 as a percent; an almost full share never reads 100%.
std::string fractionPercentText(double fraction);
std::string temperatureText(TemperatureUnit unit, bool bare, double celsius);
std::string durationText(double seconds);
std::string compactDurationText(double seconds);
std::string minutesText(int64_t minutes);
std::string hoursAndMinutesText(int64_t minutes);
// The count grouped as the user's locale does, then the noun (plural for every count but 1).
std::string countText(int64_t count, std::string_view singular,
    std::optional<std::string_view> plural = std::nullopt);
std::string countText(int64_t count, std::string_view singular, std::optional<std::string_view> plural,
    const std::locale& locale);
std::string naturalList(const std::vector<std::string>& items);

// "%.Nf" in the C locale, whatever locale the process runs in; an em dash for a value that is
// not a finite number.
std::string fixedText(double value, int decimals);

} // namespace tarnel
