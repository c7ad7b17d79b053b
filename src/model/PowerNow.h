#pragma once

#include <optional>
#include <string>
#include <vector>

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
// Whether the sample measured or estimated any app's power; without it no app's power is known,
// and every view shows it absent ("—", or no section), never as 0 W.
bool appPowerMeasured(const std::vector<AppUsage>& apps);
// An app's or process's power as a row shows it: "≈ " before an estimate, "—" when the sample
// measured no app's power.
std::string appPowerText(double watts, bool estimated, const std::vector<AppUsage>& sampleApps);

} // namespace tarnel
