/*
 * Turns a temperature into the colour and filled share of a one-part gauge, with the track in the
 * same colour, fainter.
 */
#include "ui/kit/TemperatureGauge.h"

#include "ui/kit/Palette.h"

#include <cmath>

namespace tarnel {

// NaN equals nothing, so the constructor's setCelsius gets past the equality check.
TemperatureGauge::TemperatureGauge(double celsius, double height, QWidget* parent)
    : FillGauge(std::vector<Part> {}, Palette::hot(), height, parent), m_celsius(std::nan(""))
{
    setCelsius(celsius);
}

void TemperatureGauge::setCelsius(double celsius)
{
    if (celsius == m_celsius)
        return;
    m_celsius = celsius;
    const DynamicColor& color = bandColor(celsius);
    setTrack(color.withOpacity(0.15));
    setParts({ { fraction(celsius), color } });
}

const DynamicColor& TemperatureGauge::bandColor(double celsius)
{
    if (celsius < 70)
        return Palette::battery();
    if (celsius < 88)
        return Palette::disk();
    return Palette::hot();
}

double TemperatureGauge::fraction(double celsius)
{
    // 62.5 gives 0.5. std::clamp would pass NaN through, hence the separate test.
    double value = (celsius - 20) / 85;
    return std::isnan(value) ? 0.02 : std::clamp(value, 0.02, 1.0);
}

} // namespace tarnel
