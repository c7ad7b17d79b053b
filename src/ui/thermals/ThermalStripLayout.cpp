/*
 * Divides a strip's width into equal bars and gaps, and maps a position back to its bar.
 */
#include "ui/thermals/ThermalStripLayout.h"

#include <algorithm>
#include <cmath>

namespace tarnel {

ThermalStripLayout::ThermalStripLayout(int count, double width)
    : count(count)
    , gap(count > 24 ? 2 : 3)
{
    // Doubling before the floor and halving after it rounds down to half pixels: ten bars in 103
    // pixels get 7.6 each, drawn as 7.5. The clamp keeps bars between 2 and 10 wide.
    const double raw = count < 1 ? 0 : 2 * (width - gap * (count - 1)) / count;
    bar = std::clamp(std::floor(raw) / 2, 2.0, 10.0);
}

std::optional<int> ThermalStripLayout::barIndex(double x) const
{
    // The finite check comes before the cast, as converting NaN or infinity to an integer is
    // undefined.
    if (count < 1 || x < 0 || !std::isfinite(x))
        return std::nullopt;
    const auto i = int64_t(x / (bar + gap));
    if (i >= count)
        return std::nullopt;
    return int(i);
}

} // namespace tarnel
