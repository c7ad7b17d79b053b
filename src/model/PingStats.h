#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// Echo statistics of one target; durations in milliseconds.
struct PingStats {
    std::string host;              // the target's address as given or read
    std::optional<double> latency; // median of the last 10 answered echoes
    std::optional<double> jitter;  // from the last 20 answered echoes; absent below 3
    double loss = 0;               // 0…1 over the last 50 finished; 0 below 5
    int64_t sent = 0;              // finished echoes that `loss` covers, or 0
    std::vector<std::optional<double>> history; // last ≤ 60 finished, oldest first; absent = lost

    friend bool operator==(const PingStats&, const PingStats&) = default;
};

} // namespace tarnel
