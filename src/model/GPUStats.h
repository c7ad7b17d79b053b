#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnel {

struct GPUStats {
    std::string name;
    std::optional<double> utilization; // busy share 0…1; absent when the driver reports none
    std::optional<uint64_t> memoryInUse; // bytes
    bool perAppAvailable = false;        // processes and apps carry a gpu figure
};

} // namespace tarnel
