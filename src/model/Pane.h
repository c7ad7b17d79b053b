#pragma once

#include "model/Choice.h"
#include "model/Metric.h"

#include <optional>
#include <string_view>

namespace tarnel {

// The panes of the main window, in pane-bar order.
enum class Pane {
    overview,
    cpu,
    memory,
    disk,
    network,
    gpu,
    thermals,
    battery,
    projects,
    containers,
    sound,
};

template <>
struct ChoiceTraits<Pane> {
    static constexpr std::array cases {
        std::pair { Pane::overview, std::string_view("overview") },
        std::pair { Pane::cpu, std::string_view("cpu") },
        std::pair { Pane::memory, std::string_view("memory") },
        std::pair { Pane::disk, std::string_view("disk") },
        std::pair { Pane::network, std::string_view("network") },
        std::pair { Pane::gpu, std::string_view("gpu") },
        std::pair { Pane::thermals, std::string_view("thermals") },
        std::pair { Pane::battery, std::string_view("battery") },
        std::pair { Pane::projects, std::string_view("projects") },
        std::pair { Pane::containers, std::string_view("containers") },
        std::pair { Pane::sound, std::string_view("sound") },
    };
};

// The title shown in the pane bar, such as "Thermals".
std::string_view paneTitle(Pane pane);
// The symbol name shown beside the title, such as "thermometer.medium".
std::string_view paneSymbol(Pane pane);
// The metric the pane presents; absent for overview, thermals, projects,
// containers and sound.
std::optional<Metric> paneMetric(Pane pane);

} // namespace tarnel
