/*
 * Picks and ranks the apps that draw power and words the texts around them. The placeholder asks
 * heatSources for a single row to learn whether there is anything to list, so the text and the
 * list share one threshold for measurable power.
 */
#include "ui/thermals/HeatSources.h"

#include "model/Format.h"
#include "model/PowerNow.h"
#include "model/Snapshot.h"

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

constexpr double MeasurablePower = 0.0005; // watts

} // namespace

std::vector<AppUsage> heatSources(const std::vector<AppUsage>& apps, std::size_t limit)
{
    std::vector<AppUsage> chosen;
    for (const auto& app : apps)
        if (app.power > MeasurablePower)
            chosen.push_back(app);
    // Sorting has to come before the cut, or the limit would keep the first apps instead of the
    // largest.
    std::stable_sort(
        chosen.begin(), chosen.end(), [](const AppUsage& a, const AppUsage& b) { return a.power > b.power; });
    if (chosen.size() > limit)
        chosen.resize(limit);
    return chosen;
}

std::optional<double> wholePower(const Snapshot& snapshot)
{
    return snapshot.sensors.systemPower ? snapshot.sensors.systemPower : snapshot.battery.powerDraw;
}

std::string heatSourcesTitle(const Snapshot& snapshot)
{
    // An unknown thermal state does not count as warm; the temperature alone decides then.
    const bool warm = (snapshot.thermal && *snapshot.thermal != ThermalState::nominal)
        || (snapshot.sensors.cpuTemperature && *snapshot.sensors.cpuTemperature > 80);
    return warm ? "Keeping the Fans On" : "What's Making Heat";
}

std::string heatSourcesPlaceholder(const std::vector<AppUsage>& apps, bool hasData)
{
    if (!heatSources(apps, 1).empty())
        return {};
    // Tested before the measuring check, so an app list that is empty because no data has come yet
    // is not reported as a computer that can't measure.
    if (!hasData)
        return "Measuring\u2026";
    if (!appPowerMeasured(apps))
        return "Tarnel can't measure app power on this computer.";
    return "No app is drawing measurable power right now.";
}

std::string heatRowDetail(const AppUsage& app, bool perCore, int64_t logicalCores)
{
    double cpu = app.cpu;
    // The share counts one core as 1: a value of 2 on 8 logical cores shows as 200 per core or 25
    // of the whole. A core count below 1 is taken as 1, which avoids a division by zero.
    if (!perCore)
        cpu /= double(std::max<int64_t>(logicalCores, 1));
    std::string text = "CPU " + percentText(cpu * 100);
    // Graphics use under 0.05 percent is left out of the text.
    if (app.gpu >= 0.0005)
        text += " \u00B7 GPU " + percentText(app.gpu * 100);
    if (app.identity.kind == AppIdentity::Kind::system)
        text = "System processes \u00B7 " + text;
    return text;
}

} // namespace tarnel
