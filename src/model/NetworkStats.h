#pragma once

#include <cstdint>
#include <string>

namespace tarnel {

struct NetworkStats {
    double inRate = 0;       // bytes received per second
    double outRate = 0;      // bytes sent per second
    uint64_t sessionIn = 0;  // bytes received since the reader was created
    uint64_t sessionOut = 0; // bytes sent since the reader was created
    std::string interfaceName = "\u2014"; // display name of the default-route interface; "Offline" without one
    std::string interfaceBSD;             // kernel name, such as wlan0; empty without one
};

} // namespace tarnel
