#pragma once

#include <chrono>

namespace tarnel {

// A point in time as the records keep it (wall clock, so it can be stored and
// shown). Durations between samples use the monotonic clock instead.
using Date = std::chrono::system_clock::time_point;

inline Date currentDate()
{
    return std::chrono::system_clock::now();
}

// Seconds since 1970, the form dates take in settings and the history file.
inline double secondsSince1970(Date date)
{
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// Non-finite or out-of-range seconds give the nearest representable date.
Date dateFromSecondsSince1970(double seconds);

} // namespace tarnel
