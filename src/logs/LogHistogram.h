#pragma once

#include "logs/LogTime.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tarnel {

// Activity over time: one bar per width-long slot from `start`, oldest first.
struct LogHistogram {
    struct Bar {
        int64_t total = 0;
        int64_t errors = 0;
        int64_t faults = 0;
        bool operator==(const Bar&) const = default;
    };

    LogTime start = 0;
    double width = 15; // seconds
    std::vector<Bar> bars;
    std::optional<LogTime> last; // the newest entry's date in a file histogram

    static LogHistogram empty(LogTime now) { return { now, 15, {}, std::nullopt }; }
    bool operator==(const LogHistogram&) const = default;
};

// A span's bar width: span ÷ 72 rounded up the ladder of 1 s … 1 day, then whole days.
double logBucketWidth(double spanSeconds);

} // namespace tarnel
