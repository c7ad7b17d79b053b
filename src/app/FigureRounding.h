#pragma once

#include <cmath>

namespace tarnel {

// x rounded to the step 1 / stepsPerUnit, halves away from zero
// (0.125 with 100 steps gives 0.13). Dividing by a whole number of steps keeps
// decimal steps exact where multiplying by 0.01 would not.
inline double roundToStep(double x, double stepsPerUnit)
{
    return std::round(x * stepsPerUnit) / stepsPerUnit;
}

// x rounded to three significant digits (1,234.5 gives 1,230; 98.76 gives
// 98.8); 0 below 1.
inline double roundToSignificant3(double x)
{
    if (!(x >= 1))
        return 0;
    const int exponent = static_cast<int>(std::floor(std::log10(x))) - 2;
    if (exponent < 0) {
        const double scale = std::pow(10.0, -exponent);
        return std::round(x * scale) / scale;
    }
    const double step = std::pow(10.0, exponent);
    return std::round(x / step) * step;
}

} // namespace tarnel
