/*
 * Reduces a device's levels to one figure: Left 80, Right 65 and Case 20 give 65, as the case is
 * passed over.
 */
#include "model/BluetoothBattery.h"

#include <algorithm>
#include <optional>

namespace tarnel {

int64_t BluetoothBattery::lowestPercent() const
{
    std::optional<int64_t> lowest;
    for (const auto& level : levels) {
        if (level.label == "Case")
            continue;
        lowest = lowest ? std::min(*lowest, level.percent) : level.percent;
    }
    if (lowest)
        return *lowest;
    return levels.empty() ? 0 : levels.front().percent;
}

} // namespace tarnel
