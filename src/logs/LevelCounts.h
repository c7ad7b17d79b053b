/*
 * Tallies entries in five slots, with a level's raw value as its slot number, so the raw value
 * must lie between 0 and 4; a new tally starts at zero.
 */
#pragma once

#include "logs/LogLevel.h"

#include <array>
#include <cstdint>
#include <numeric>

namespace tarnel {

// Per-level tally, indexed by the level's raw value.
struct LevelCounts {
    std::array<int64_t, 5> values {};

    int64_t& operator[](LogLevel level) { return values[static_cast<size_t>(rawValue(level))]; }
    int64_t operator[](LogLevel level) const { return values[static_cast<size_t>(rawValue(level))]; }
    int64_t total() const { return std::accumulate(values.begin(), values.end(), int64_t { 0 }); }
    bool operator==(const LevelCounts&) const = default;
};

} // namespace tarnel
