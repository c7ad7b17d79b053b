#pragma once

#include "model/Date.h"

#include <optional>

namespace tarnel {

// A chart's tidy vertical maximum (1, 2, 2.5 or 5 times a power of ten) that follows the data
// without jitter: it grows at once and shrinks only after every fit for more than 30 seconds
// wanted less than half of it. Each chart keeps one for its whole life.
class ChartScale {
public:
    static constexpr double ShrinkAfterSeconds = 30;

    // Takes the largest value the chart must show; returns the new maximum.
    double fit(double peak);
    double fit(double peak, Date now);

    double current() const { return m_current; }
    std::optional<Date> lowSince() const { return m_lowSince; }

    // The nice maximum for a peak, with 10 % headroom.
    static double niceValue(double peak);

private:
    double m_current = 0;
    std::optional<Date> m_lowSince;
};

} // namespace tarnel
