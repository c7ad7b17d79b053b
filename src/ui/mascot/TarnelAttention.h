#pragma once

#include "model/Pane.h"
#include "ui/mascot/TarnelRoute.h"

#include <map>
#include <optional>
#include <vector>

namespace tarnel {

struct HealthStatus;
struct Snapshot;

// How unusual the figures of each pane are, and what the stage hands the sprite view: the cards'
// surfaces weighed by their pane's attention, and whether the mascot may move at all.
namespace TarnelAttention {

std::map<Pane, double> table(const Snapshot& snapshot, const std::vector<HealthStatus>& verdicts);

// Surfaces paired with their panes (cut to the shorter list); a surface without a pane takes the
// selected tab, the overview counting as none.
std::vector<TarnelSurface> weightedSurfaces(const std::vector<TarnelSurface>& surfaces,
    const std::vector<std::optional<Pane>>& panes, const std::map<Pane, double>& table, Pane selectedTab);

struct Conditions {
    bool windowVisible = false;
    bool windowOccluded = false;
    bool reduceMotion = false;
    bool showWelcome = false;
    bool showCleanup = false;
    bool inspecting = false; // an app is open in the inspector
};
bool animate(const Conditions& conditions);

} // namespace TarnelAttention

} // namespace tarnel
