#pragma once

#include "ui/kit/DynamicColor.h"

#include <string>

namespace tarnel {

// One part of a whole, for Donut and StackedBar; `id` is unique within one list.
struct DonutSegment {
    std::string id;
    double value = 0; // any unit; negative counts as 0
    DynamicColor color { 0, 0 };

    bool operator==(const DonutSegment&) const = default;
};

} // namespace tarnel
