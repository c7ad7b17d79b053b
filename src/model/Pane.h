#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tarnel {

// The panes of the main window, in declaration order (the panel's tab strip walks it).
enum class Pane { overview, cpu, memory, disk, network, gpu, thermals, battery, projects, containers, sound };

inline constexpr std::array<Pane, 11> AllPanes {
    Pane::overview, Pane::cpu, Pane::memory, Pane::disk, Pane::network, Pane::gpu,
    Pane::thermals, Pane::battery, Pane::projects, Pane::containers, Pane::sound,
};

std::string_view paneTitle(Pane pane);
std::string_view paneSymbol(Pane pane);
std::string_view paneName(Pane pane);
std::optional<Pane> paneFromName(std::string_view name);

} // namespace tarnel
