#pragma once

#include "ui/kit/FillGauge.h"

namespace tarnel {

// A one-part gauge coloured by temperature band: cool, warm, hot.
class TemperatureGauge : public FillGauge {
    Q_OBJECT

public:
    TemperatureGauge(double celsius, double height, QWidget* parent = nullptr);

    void setCelsius(double celsius);
    double celsius() const { return m_celsius; }

    static const DynamicColor& bandColor(double celsius);
    // (celsius − 20) ÷ 85, limited to 0.02…1.
    static double fraction(double celsius);

private:
    double m_celsius;
};

} // namespace tarnel
