#pragma once

#include <cstdint>
#include <optional>

namespace tarnel {

// The level of a health verdict (HealthStatus.Level), ordered by value; the
// strain level of a snapshot uses it too. The health verdict's own type can
// take it in as `using Level = HealthLevel;`.
enum class HealthLevel : int64_t {
    good = 0,
    notice = 1,
    warning = 2,
};

// Exactly 0, 1 and 2 give a level.
constexpr std::optional<HealthLevel> healthLevelFromValue(int64_t value)
{
    if (value >= 0 && value <= 2)
        return static_cast<HealthLevel>(value);
    return std::nullopt;
}

constexpr int64_t healthLevelValue(HealthLevel level)
{
    return static_cast<int64_t>(level);
}

} // namespace tarnel
