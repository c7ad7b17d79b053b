#pragma once

#include <cstdint>
#include <optional>

namespace tarnel {

// The kernel's memory-pressure level; the values are the stored integers.
enum class MemoryPressure : int64_t {
    normal = 1,
    warning = 2,
    critical = 4,
};

// Exactly 1, 2 and 4 give a level.
constexpr std::optional<MemoryPressure> memoryPressureFromValue(int64_t value)
{
    switch (value) {
    case 1:
        return MemoryPressure::normal;
    case 2:
        return MemoryPressure::warning;
    case 4:
        return MemoryPressure::critical;
    default:
        return std::nullopt;
    }
}

constexpr int64_t memoryPressureValue(MemoryPressure pressure)
{
    return static_cast<int64_t>(pressure);
}

} // namespace tarnel
