/*
 * Rounds a chart's peak up to a tidy maximum and decides when the chart may take it over.
 */
#include "ui/kit/ChartScale.h"

#include <cmath>

namespace tarnel {

double ChartScale::niceValue(double peak)
{
    // A peak of 87 becomes 95.7; with base 10 the steps reach only 50, so the result is 100. NaN
    // fails the comparison and would pass as the tiny floor, so it is put back below.
    double x = (peak > 0.000001 ? peak : 0.000001) * 1.1;
    if (std::isnan(peak))
        x = peak;
    double base = std::pow(10.0, std::floor(std::log10(x)));
    for (double step : { 1.0, 2.0, 2.5, 5.0 }) {
        if (base * step >= x)
            return base * step;
    }
    return base * 10;
}

double ChartScale::fit(double peak)
{
    return fit(peak, currentDate());
}

double ChartScale::fit(double peak, Date now)
{
    double nice = niceValue(peak);
    if (nice > m_current) {
        m_current = nice;
        m_lowSince.reset();
    } else if (nice < m_current * 0.5) {
        if (!m_lowSince)
            m_lowSince = now;
        else if (std::chrono::duration<double>(now - *m_lowSince).count() > ShrinkAfterSeconds) {
            m_current = nice;
            m_lowSince.reset();
        }
    } else {
        // Also a peak that is not a number: the maximum stays and the wait restarts.
        m_lowSince.reset();
    }
    return m_current;
}

} // namespace tarnel
