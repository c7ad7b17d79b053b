#pragma once

#include <optional>

namespace tarnel {

struct AppUsage;
struct Snapshot;

// What the computer draws now, as far as anything measures it. Without a
// figure from the machine or from any app there is nothing to add up, and the
// views show "—" rather than claim 0 W.
struct MeasuredPower {
    // The machine's own figure, else the sum of the apps' measured power.
    std::optional<double> computer;
    // The sum of the apps' power, when any app's power is measured or estimated.
    std::optional<double> apps;
};

MeasuredPower measuredComputerPower(const Snapshot& snapshot);
// Whether an app's power was measured or estimated at all (0 W unestimated means unknown).
bool appPowerKnown(const AppUsage& app);

} // namespace tarnel
