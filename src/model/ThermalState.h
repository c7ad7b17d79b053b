#pragma once

#include <cstdint>

namespace tarnel {

// The system's thermal state, with the platform's values.
enum class ThermalState : int64_t {
    nominal = 0,
    fair = 1,
    serious = 2,
    critical = 3,
};

} // namespace tarnel
