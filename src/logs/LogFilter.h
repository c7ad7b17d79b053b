#pragma once

#include "logs/LogLevel.h"

#include <optional>
#include <set>
#include <string>

namespace tarnel {

// The view filter: which levels, what search text, one process, hidden subsystems.
struct LogFilter {
    LogLevelSet levels = allLogLevelSet();
    std::string search;
    std::optional<std::string> process;
    std::set<std::string> hiddenSubsystems;

    bool isActive() const
    {
        return levels.size() < 5 || !search.empty() || process.has_value() || !hiddenSubsystems.empty();
    }
    bool operator==(const LogFilter&) const = default;
};

} // namespace tarnel
