#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// The locale that decides how times are written: that of LC_TIME.
std::string timeLocaleName();

// The time of day of `when` in the short style of a locale (language_TERRITORY
// with an optional .codeset and @modifier): "14:35" in a German locale,
// "2:35 PM" in an American one, "14:35" in C and POSIX. In the local time
// zone unless `zone` names one ("UTC", "Europe/Berlin"); empty when ICU
// cannot write it.
std::string shortTimeText(std::chrono::system_clock::time_point when, std::string_view localeName,
    std::optional<std::string> zone = std::nullopt);

} // namespace tarnel
