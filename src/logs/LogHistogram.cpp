/*
 * Rounds a seventy-second of a time span up to an even bar width: 3600 seconds gives 50, which
 * becomes 60.
 */
#include "logs/LogHistogram.h"

#include <cmath>

namespace tarnel {

double logBucketWidth(double spanSeconds)
{
    static constexpr double Ladder[] = { 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800,
        21600, 43200, 86400 };
    const double w = spanSeconds / 72.0;
    for (double step : Ladder) {
        if (w <= step)
            return step;
    }
    // Infinity and NaN pass every comparison above unmatched.
    if (!std::isfinite(w))
        return 86400;
    return 86400 * std::ceil(w / 86400);
}

} // namespace tarnel
