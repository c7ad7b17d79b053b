/*
 * Judges whether a sample's app power is known, then uses that test both to print one power figure
 * and to build the desktop totals. A plain zero counts as unknown, so a sample without readings
 * gives a dash or an absent total.
 */
#include "model/PowerNow.h"

#include "model/Format.h"
#include "model/Snapshot.h"

#include <algorithm>

#include <cmath>

namespace tarnel {

bool appPowerKnown(const AppUsage& app) { return app.power > 0 || app.powerEstimated; }

bool appPowerMeasured(const std::vector<AppUsage>& apps)
{
    return std::any_of(apps.begin(), apps.end(), appPowerKnown);
}

std::string appPowerText(double watts, bool estimated, const std::vector<AppUsage>& sampleApps)
{
    if (!appPowerMeasured(sampleApps) || !std::isfinite(watts))
        return "\u2014";
    return (estimated ? "\u2248 " : "") + wattsText(watts);
}

PowerNow desktopPowerNow(const Snapshot& snapshot)
{
    double sum = 0;
    bool measured = false;
    for (const AppUsage& app : snapshot.apps) {
        // One NaN or infinity would spoil the whole sum.
        if (!std::isfinite(app.power))
            continue;
        sum += app.power;
        measured = measured || appPowerKnown(app);
    }
    PowerNow power;
    if (measured)
        power.apps = sum;
    const auto& system = snapshot.sensors.systemPower;
    // A non-finite sensor value counts as absent, so the apps' sum steps in.
    power.whole = system && std::isfinite(*system) ? system : power.apps;
    return power;
}

} // namespace tarnel
