#pragma once

#include "model/Date.h"

namespace tarnel {

// One point of a live or history series.
struct SeriesPoint {
    Date date {};
    double value = 0;

    friend bool operator==(const SeriesPoint&, const SeriesPoint&) = default;
};

} // namespace tarnel
