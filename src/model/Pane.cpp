/*
 * Maps each pane to its title, its symbol name and, where it has one, its metric. The switches
 * have no default case, so the compiler can warn when a new pane is missing from one. The return
 * after each switch is reached only by a value outside the enum: title and symbol are then empty
 * and the metric is absent.
 */
#include "model/Pane.h"

namespace tarnel {

std::string_view paneTitle(Pane pane)
{
    switch (pane) {
    case Pane::overview:
        return "Overview";
    case Pane::cpu:
        return "CPU";
    case Pane::memory:
        return "Memory";
    case Pane::disk:
        return "Disk";
    case Pane::network:
        return "Network";
    case Pane::gpu:
        return "GPU";
    case Pane::thermals:
        return "Thermals";
    case Pane::battery:
        return "Battery";
    case Pane::projects:
        return "Projects";
    case Pane::containers:
        return "Containers";
    case Pane::sound:
        return "Sound";
    }
    return {};
}

std::string_view paneSymbol(Pane pane)
{
    switch (pane) {
    case Pane::overview:
        return "square.grid.2x2";
    case Pane::cpu:
        return "cpu";
    case Pane::memory:
        return "memorychip";
    case Pane::disk:
        return "internaldrive";
    case Pane::network:
        return "network";
    case Pane::gpu:
        return "cube";
    case Pane::thermals:
        return "thermometer.medium";
    case Pane::battery:
        return "battery.75percent";
    case Pane::projects:
        return "folder";
    case Pane::containers:
        return "shippingbox";
    case Pane::sound:
        return "speaker.wave.2";
    }
    return {};
}

std::optional<Metric> paneMetric(Pane pane)
{
    switch (pane) {
    case Pane::cpu:
        return Metric::cpu;
    case Pane::memory:
        return Metric::memory;
    case Pane::disk:
        return Metric::disk;
    case Pane::network:
        return Metric::network;
    case Pane::gpu:
        return Metric::gpu;
    case Pane::battery:
        return Metric::battery;
    // Panes without a metric are listed by name instead of being left to the final return, so that
    // a forgotten new pane stands out from one that has no metric on purpose.
    case Pane::overview:
    case Pane::thermals:
    case Pane::projects:
    case Pane::containers:
    case Pane::sound:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tarnel
