#pragma once

namespace tarnel {

// One point of a live or history series; series are handed over oldest first.
struct SeriesPoint {
    double date = 0; // seconds since 1970 (wall clock)
    double value = 0;

    bool operator==(const SeriesPoint&) const = default;
};

} // namespace tarnel
