/*
 * Draws numbers from one 64-bit Mersenne Twister; a range that is empty or reversed returns low
 * and leaves the generator's state untouched.
 */
#include "ui/mascot/TarnelRandom.h"

#include <cmath>

namespace tarnel {

TarnelRandom::TarnelRandom()
    : m_engine(std::random_device {}())
{
}

double TarnelRandom::uniform(double low, double high)
{
    // Written as a negation so that a NaN bound also ends here.
    if (!(high > low))
        return low;
    const double unit = std::generate_canonical<double, 53>(m_engine); // [0, 1)
    const double value = low + (high - low) * unit;
    // Rounding can lift the value to high itself; stepping down one double keeps the range open at
    // the top.
    return value < high ? value : std::nextafter(high, low);
}

double TarnelRandom::closed(double low, double high)
{
    if (!(high > low))
        return low;
    // 2^53 + 1 equally likely steps from low to high, both ends included.
    constexpr uint64_t Steps = (uint64_t(1) << 53);
    const uint64_t step = std::uniform_int_distribution<uint64_t>(0, Steps)(m_engine);
    return low + (high - low) * (static_cast<double>(step) / static_cast<double>(Steps));
}

int TarnelRandom::integer(int low, int high)
{
    if (high <= low)
        return low;
    return std::uniform_int_distribution<int>(low, high)(m_engine);
}

bool TarnelRandom::coin()
{
    return std::uniform_int_distribution<int>(0, 1)(m_engine) == 1;
}

} // namespace tarnel
