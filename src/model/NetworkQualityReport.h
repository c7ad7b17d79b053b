#pragma once

#include "model/PingStats.h"
#include "model/WiFiStats.h"

#include <optional>

namespace tarnel {

// What the connection-quality monitor measured so far. All absent: the empty
// report of a new monitor.
struct NetworkQualityReport {
    std::optional<PingStats> router;
    std::optional<PingStats> internet;
    std::optional<WiFiStats> wifi;

    friend bool operator==(const NetworkQualityReport&, const NetworkQualityReport&) = default;
};

} // namespace tarnel
