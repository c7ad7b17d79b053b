#pragma once

#include <optional>

namespace tarnel {

struct AppUsage;
struct Snapshot;

// What a computer without a battery draws right now, as the "Using now" figures show it.
struct PowerNow {
    // The sensors' system power, else the apps' sum; absent when neither was measured, so
    // that an unmeasured machine reads "—" rather than a made-up "0.0 W".
    std::optional<double> whole;
    // The sum of the apps' power; absent unless some app has a measured or estimated figure.
    std::optional<double> apps;
};

PowerNow desktopPowerNow(const Snapshot& snapshot);
// Whether an app's power was measured or estimated at all (an unestimated 0 W is unknown).
bool appPowerKnown(const AppUsage& app);

} // namespace tarnel
