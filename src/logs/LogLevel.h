#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tarnel {

// The five message levels, ordered by severity; error and fault are the problem levels.
enum class LogLevel : int {
    Debug = 0,
    Info = 1,
    Default = 2,
    Error = 3,
    Fault = 4,
};

using LogLevelSet = std::set<LogLevel>;

inline constexpr std::array<LogLevel, 5> AllLogLevels {
    LogLevel::Debug, LogLevel::Info, LogLevel::Default, LogLevel::Error, LogLevel::Fault
};

inline int rawValue(LogLevel level) { return static_cast<int>(level); }
std::optional<LogLevel> logLevelFromRaw(int raw);

// "Debug", "Info", "Default", "Error", "Fault": shown in lines, exports, rows and chips.
std::string_view logLevelTitle(LogLevel level);
// The title in lower case, as the exports and arguments write it.
std::string_view logLevelWord(LogLevel level);
// Exactly one of the five titles gives its level; anything else gives none.
std::optional<LogLevel> logLevelFromMessageType(std::string_view text);
// A journal PRIORITY (syslog severity 0..7) as a level.
std::optional<LogLevel> logLevelFromPriority(int priority);

inline bool isProblem(LogLevel level) { return level >= LogLevel::Error; }
inline LogLevelSet allLogLevelSet() { return { AllLogLevels.begin(), AllLogLevels.end() }; }

} // namespace tarnel
