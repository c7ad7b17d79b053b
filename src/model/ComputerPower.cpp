/*
 * Adds up the apps' power and lets the machine's own figure take precedence over that sum.
 */
#include "model/ComputerPower.h"

#include "model/Snapshot.h"

namespace tarnel {

bool appPowerKnown(const AppUsage& app) { return app.power > 0 || app.powerEstimated; }

MeasuredPower measuredComputerPower(const Snapshot& snapshot)
{
    double sum = 0;
    bool measured = false;
    for (const AppUsage& app : snapshot.apps) {
        sum += app.power;
        measured = measured || appPowerKnown(app);
    }
    MeasuredPower power;
    // An estimated 0 W counts as known, so apps can hold 0 and not only positive sums.
    if (measured)
        power.apps = sum;
    power.computer = snapshot.sensors.systemPower ? snapshot.sensors.systemPower : power.apps;
    return power;
}

} // namespace tarnel
