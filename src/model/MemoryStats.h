#pragma once

#include "model/MemoryPressure.h"

#include <cstdint>

namespace tarnel {

// One reading of memory; every figure is bytes.
struct MemoryStats {
    uint64_t total = 0;
    uint64_t app = 0;
    uint64_t wired = 0;
    uint64_t compressed = 0;
    uint64_t cached = 0; // file-backed and reclaimable
    uint64_t swapUsed = 0;
    uint64_t swapTotal = 0;
    MemoryPressure pressure = MemoryPressure::normal;
    double pressurePercent = 0; // 0…100
};

} // namespace tarnel
