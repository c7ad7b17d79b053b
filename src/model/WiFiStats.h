#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnel {

// The Wi-Fi link; only present while associated.
struct WiFiStats {
    int64_t rssi = 0;  // dBm; never 0
    int64_t noise = 0; // dBm
    double transmitRate = 0; // Mbit/s
    std::optional<int64_t> channel;
    std::optional<std::string> band;     // "2.4 GHz", "5 GHz" or "6 GHz"
    std::optional<std::string> standard; // "Wi-Fi 4" … "Wi-Fi 7"
    std::optional<std::string> networkName;

    friend bool operator==(const WiFiStats&, const WiFiStats&) = default;
};

} // namespace tarnel
