#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tarnel {

// How far back a system-log read goes; the order is the range picker's.
enum class LogRange { Live, Minutes5, Minutes15, Hour, Today };

inline constexpr std::array<LogRange, 5> AllLogRanges { LogRange::Live, LogRange::Minutes5, LogRange::Minutes15,
    LogRange::Hour, LogRange::Today };

std::string_view logRangeRaw(LogRange range);
std::string_view logRangeTitle(LogRange range);
std::optional<LogRange> logRangeFromRaw(std::string_view raw);

} // namespace tarnel
