#pragma once

#include "model/Date.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnel {

// One reading of the processors. Shares are of all processors' time since the
// previous reading, 0…1.
struct CPUStats {
    double user = 0;            // user mode, nice time included
    double system = 0;          // kernel
    std::vector<double> perCore; // busy share per logical processor; empty in the first reading
    double load1 = 0;
    double load5 = 0;
    double load15 = 0;
    int64_t logicalCores = 0;
    int64_t performanceCores = 0; // all physical cores when the processor has no core kinds
    int64_t efficiencyCores = 0;
    std::string chip;
    Date bootDate {};
};

} // namespace tarnel
