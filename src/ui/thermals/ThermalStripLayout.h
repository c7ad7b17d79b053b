#pragma once

#include <optional>

namespace tarnel {

// Bar and gap widths of a heat strip, shared by painting and hit testing.
struct ThermalStripLayout {
    int count = 0;
    double bar = 0;
    double gap = 0;

    ThermalStripLayout(int count, double width);
    // The bar under horizontal position x; the gap after a bar belongs to it.
    std::optional<int> barIndex(double x) const;
};

} // namespace tarnel
