#pragma once

#include "model/Choice.h"

namespace tarnel {

// The six live figures that have history and a detail page.
enum class Metric {
    cpu,
    memory,
    disk,
    network,
    gpu,
    battery,
};

template <>
struct ChoiceTraits<Metric> {
    static constexpr std::array cases {
        std::pair { Metric::cpu, std::string_view("cpu") },
        std::pair { Metric::memory, std::string_view("memory") },
        std::pair { Metric::disk, std::string_view("disk") },
        std::pair { Metric::network, std::string_view("network") },
        std::pair { Metric::gpu, std::string_view("gpu") },
        std::pair { Metric::battery, std::string_view("battery") },
    };
};

} // namespace tarnel
