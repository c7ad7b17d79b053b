#pragma once

#include <cstdint>

namespace tarnel {

// CLOCK_MONOTONIC in nanoseconds: it stands still while the machine sleeps, so
// rates never see a suspend as a long interval. 0 means "never measured".
uint64_t monotonicNanos();
// The same clock in seconds: the one the animations run on, and the X server's
// times of its blanks.
double monotonicSeconds();

// Seconds since 1970 (wall clock), for dates that are stored or shown.
double wallClockSeconds();

} // namespace tarnel
