#include "model/Date.h"

#include <cmath>

namespace tarnel {

Date dateFromSecondsSince1970(double seconds)
{
    using Duration = Date::duration;
    // The clock counts nanoseconds in 64 bits: about ±292 years around 1970.
    constexpr double Limit = 9.0e9;
    if (std::isnan(seconds))
        seconds = 0;
    seconds = std::fmax(-Limit, std::fmin(Limit, seconds));
    return Date(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)));
}

} // namespace tarnel
