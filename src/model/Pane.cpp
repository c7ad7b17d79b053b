#include "model/Pane.h"

namespace tarnel {

namespace {

struct PaneInfo {
    std::string_view name;
    std::string_view title;
    std::string_view symbol;
};

constexpr std::array<PaneInfo, 11> Panes { {
    { "overview", "Overview", "square.grid.2x2" },
    { "cpu", "CPU", "cpu" },
    { "memory", "Memory", "memorychip" },
    { "disk", "Disk", "internaldrive" },
    { "network", "Network", "network" },
    { "gpu", "GPU", "cube" },
    { "thermals", "Thermals", "thermometer.medium" },
    { "battery", "Battery", "battery.75percent" },
    { "projects", "Projects", "folder" },
    { "containers", "Containers", "shippingbox" },
    { "sound", "Sound", "speaker.wave.2" },
} };

const PaneInfo& info(Pane pane) { return Panes[static_cast<std::size_t>(pane)]; }

} // namespace

std::string_view paneTitle(Pane pane) { return info(pane).title; }
std::string_view paneSymbol(Pane pane) { return info(pane).symbol; }
std::string_view paneName(Pane pane) { return info(pane).name; }

std::optional<Pane> paneFromName(std::string_view name)
{
    for (std::size_t i = 0; i < Panes.size(); ++i) {
        if (Panes[i].name == name)
            return static_cast<Pane>(i);
    }
    return std::nullopt;
}

} // namespace tarnel
