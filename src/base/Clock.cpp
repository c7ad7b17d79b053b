/*
 * Reads the system's monotonic and real-time clocks, joining their seconds and nanoseconds into
 * one number.
 */
#include "base/Clock.h"

#include <time.h>

namespace tarnel {

uint64_t monotonicNanos()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Integer arithmetic keeps each nanosecond: 2 s and 5 ns give 2000000005.
    return uint64_t(ts.tv_sec) * 1'000'000'000ull + uint64_t(ts.tv_nsec);
}

double monotonicSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double wallClockSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace tarnel
