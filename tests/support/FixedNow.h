#pragma once

#include "model/Date.h"

#include <chrono>
#include <ctime>

namespace tarnel::test {

// A "now" for tests that word or bucket dates relative to it: midday of Wednesday 17 June 2026
// in the local time zone, so that minutes, hours and a day or two either side stay on the same
// side of midnight and in the same week and month, at any hour and in any time zone the suite
// runs in.
inline Date localMidday()
{
    std::tm local {};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 5;
    local.tm_mday = 17;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

} // namespace tarnel::test
