/*
 * Turns usage figures into the texts that rows show and the numbers that rankings compare. Live
 * apps and processes are both reduced to Figures and share valueText, so the same metric reads
 * alike for either. History ranges have their own formatter, since their disk and network values
 * are amounts and not rates. Processor figures arrive in cores and become percentages only when
 * formatted.
 */
#include "model/AppValueText.h"

#include "model/Format.h"
#include "model/PowerNow.h"
#include "model/Preferences.h"
#include "model/Snapshot.h"

#include <algorithm>

namespace tarnel {

namespace {

// Filled by position in both callers, so the order of the fields must match theirs.
struct Figures {
    double cpu;
    double memory;
    double disk;
    double network;
    double gpu;
    double power;
    bool powerEstimated;
};

std::string joined(const NumberAndUnit& text) { return text.number + " " + text.unit; }

std::string share(double percent)
{
    // Values that would round to 0.0% are shown as a bare "0%".
    return percent < 0.05 ? std::string("0%") : fixedText(percent, 1) + "%";
}

std::string valueText(const Figures& figures, Metric metric, const Snapshot& snapshot, const Preferences& preferences)
{
    switch (metric) {
    case Metric::cpu: {
        double cores = figures.cpu;
        // Two busy cores out of eight read as 25% of the computer, or as 200% when shown per core.
        // The minimum of one avoids dividing by a core count of zero.
        if (preferences.cpuScale() != CPUScale::perCore)
            cores /= double(std::max<int64_t>(snapshot.cpu.logicalCores, 1));
        return share(cores * 100);
    }
    case Metric::memory: return joined(formatBytes(figures.memory, false));
    case Metric::disk: return joined(formatRate(figures.disk, false));
    case Metric::network: return joined(formatRate(figures.network, preferences.networkUnit() == NetworkUnit::bits));
    // Without a reading of the graphics processor no app's share of it is known either.
    case Metric::gpu: return snapshot.gpu.utilization ? share(figures.gpu * 100) : std::string("\u2014");
    // The app list goes along even for a single process, so its power text is made against the
    // same apps as an app's.
    case Metric::battery: return appPowerText(figures.power, figures.powerEstimated, snapshot.apps);
    }
    return {};
}

} // namespace

std::string appValueText(const AppUsage& app, Metric metric, const Snapshot& snapshot, const Preferences& preferences)
{
    return valueText({ app.cpu, double(app.memory), app.diskRead + app.diskWrite, app.netIn + app.netOut, app.gpu,
                         app.power, app.powerEstimated },
        metric, snapshot, preferences);
}

std::string processValueText(
    const ProcessUsage& process, Metric metric, const Snapshot& snapshot, const Preferences& preferences)
{
    return valueText({ process.cpu, double(process.memory), process.diskRead + process.diskWrite,
                         process.netIn + process.netOut, process.gpu, process.power, process.powerEstimated },
        metric, snapshot, preferences);
}

// Unscaled by preferences: dividing every app by the same core count would not change their order.
double appMetricValue(const AppUsage& app, Metric metric)
{
    switch (metric) {
    case Metric::cpu: return app.cpu;
    case Metric::memory: return double(app.memory);
    case Metric::disk: return app.diskRead + app.diskWrite;
    case Metric::network: return app.netIn + app.netOut;
    case Metric::gpu: return app.gpu;
    case Metric::battery: return app.power;
    }
    return 0;
}

std::string rangeValueText(double value, Metric metric, int64_t logicalCores, const Preferences& preferences)
{
    switch (metric) {
    case Metric::cpu: {
        double cores = value;
        // Uses the core count passed in, as no snapshot is at hand: 1.5 cores of 6 give 25 before
        // formatting.
        if (preferences.cpuScale() != CPUScale::perCore)
            cores /= double(std::max<int64_t>(logicalCores, 1));
        return percentText(cores * 100) + " avg";
    }
    case Metric::memory: return bytesText(value, false) + " avg";
    case Metric::disk:
    case Metric::network: return bytesText(value, true);
    case Metric::gpu: return percentText(value * 100) + " avg";
    case Metric::battery: return wattsText(value) + " avg";
    }
    return {};
}

std::optional<std::size_t> topLiveApp(const std::vector<AppUsage>& apps, Metric metric)
{
    std::optional<std::size_t> best;
    double bestValue = 0;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (apps[i].identity.kind == AppIdentity::Kind::system)
            continue;
        const double value = appMetricValue(apps[i], metric);
        // The first eligible app is taken even at zero, so an idle machine still names one. The
        // strict comparison keeps the earlier app on a tie: 3, 5, 5 gives index 1.
        if (!best || value > bestValue) {
            best = i;
            bestValue = value;
        }
    }
    return best;
}

AppIdentity::Kind historyAppKind(const std::string& id, const std::optional<std::string>& bundlePath)
{
    // The id is tested first, so the system group keeps its kind even with a bundle path.
    if (id == "system")
        return AppIdentity::Kind::system;
    return bundlePath ? AppIdentity::Kind::app : AppIdentity::Kind::tool;
}

} // namespace tarnel
