#include "model/PowerNow.h"

#include "model/Snapshot.h"

#include <cmath>

namespace tarnel {

bool appPowerKnown(const AppUsage& app) { return app.power > 0 || app.powerEstimated; }

PowerNow desktopPowerNow(const Snapshot& snapshot)
{
    double sum = 0;
    bool measured = false;
    for (const AppUsage& app : snapshot.apps) {
        if (!std::isfinite(app.power))
            continue;
        sum += app.power;
        measured = measured || appPowerKnown(app);
    }
    PowerNow power;
    if (measured)
        power.apps = sum;
    const auto& system = snapshot.sensors.systemPower;
    power.whole = system && std::isfinite(*system) ? system : power.apps;
    return power;
}

} // namespace tarnel
