#include "logs/LogLevel.h"

namespace tarnel {

std::optional<LogLevel> logLevelFromRaw(int raw)
{
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return static_cast<LogLevel>(raw);
}

std::string_view logLevelTitle(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return "Debug";
    case LogLevel::Info: return "Info";
    case LogLevel::Default: return "Default";
    case LogLevel::Error: return "Error";
    case LogLevel::Fault: return "Fault";
    }
    return "Default";
}

std::string_view logLevelWord(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Default: return "default";
    case LogLevel::Error: return "error";
    case LogLevel::Fault: return "fault";
    }
    return "default";
}

std::optional<LogLevel> logLevelFromMessageType(std::string_view text)
{
    for (LogLevel level : AllLogLevels) {
        if (text == logLevelTitle(level))
            return level;
    }
    return std::nullopt;
}

std::optional<LogLevel> logLevelFromPriority(int priority)
{
    // emerg, alert and crit are faults; err is an error; warning and notice are
    // ordinary messages worth reading; info and debug map to their own levels.
    switch (priority) {
    case 0:
    case 1:
    case 2: return LogLevel::Fault;
    case 3: return LogLevel::Error;
    case 4:
    case 5: return LogLevel::Default;
    case 6: return LogLevel::Info;
    case 7: return LogLevel::Debug;
    default: return std::nullopt;
    }
}

} // namespace tarnel
