/*
 * Resolves raw names to metrics and computes their answers from a single Snapshot. A name first
 * passes through a constant table to become an enum value, and a switch on that value then picks
 * the figure. The functions keep no state and report an unknown name or an absent figure as an
 * empty optional, so callers must check before using a result.
 */
#include "app/Shortcuts.h"

#include "model/PowerNow.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tarnel {

namespace {

constexpr std::array<std::pair<std::string_view, ReadingMetric>, 7> ReadingNames { {
    { "cpu", ReadingMetric::cpu },
    { "memory", ReadingMetric::memory },
    { "memoryPressure", ReadingMetric::memoryPressure },
    { "networkDownload", ReadingMetric::networkDownload },
    { "networkUpload", ReadingMetric::networkUpload },
    { "battery", ReadingMetric::battery },
    { "temperature", ReadingMetric::temperature },
} };

constexpr std::array<std::pair<std::string_view, BusyMetric>, 6> BusyNames { {
    { "cpu", BusyMetric::cpu },
    { "memory", BusyMetric::memory },
    { "power", BusyMetric::power },
    { "disk", BusyMetric::disk },
    { "network", BusyMetric::network },
    { "gpu", BusyMetric::gpu },
} };

// Scans the table in order for an exact, case-sensitive match: "cpu" is found, "CPU" gives
// nullopt.
template<typename Table>
auto lookup(const Table& table, std::string_view raw) -> std::optional<typename Table::value_type::second_type>
{
    for (const auto& [name, value] : table)
        if (name == raw)
            return value;
    return std::nullopt;
}

// Units differ between metrics, so results may only be compared for the same metric. Disk and
// network add both directions: reading 3 and writing 2 ranks as 5.
double figure(BusyMetric metric, const AppUsage& app)
{
    switch (metric) {
    case BusyMetric::cpu:
        return app.cpu;
    case BusyMetric::memory:
        return static_cast<double>(app.memory);
    case BusyMetric::power:
        return app.power;
    case BusyMetric::disk:
        return app.diskRead + app.diskWrite;
    case BusyMetric::network:
        return app.netIn + app.netOut;
    case BusyMetric::gpu:
        return app.gpu;
    }
    return 0;
}

} // namespace

std::optional<ReadingMetric> readingMetricNamed(std::string_view raw) { return lookup(ReadingNames, raw); }

std::optional<BusyMetric> busyMetricNamed(std::string_view raw) { return lookup(BusyNames, raw); }

std::optional<double> readingValue(ReadingMetric metric, const Snapshot& snapshot)
{
    switch (metric) {
    case ReadingMetric::cpu:
        // The two shares are fractions, capped before scaling to percent: 0.5 + 0.25 gives 75,
        // while 0.75 + 0.5 gives 100.
        return std::min(snapshot.cpu.user + snapshot.cpu.system, 1.0) * 100;
    case ReadingMetric::memory:
        return static_cast<double>(snapshot.memory.app + snapshot.memory.wired + snapshot.memory.compressed);
    case ReadingMetric::memoryPressure:
        return snapshot.memory.pressurePercent;
    case ReadingMetric::networkDownload:
        return snapshot.network.inRate;
    case ReadingMetric::networkUpload:
        return snapshot.network.outRate;
    case ReadingMetric::battery:
        if (!snapshot.battery.present)
            return std::nullopt;
        return snapshot.battery.percent;
    case ReadingMetric::temperature:
        return snapshot.sensors.cpuTemperature;
    }
    // Reached only for a value outside the enumerators, as each one returns above.
    return std::nullopt;
}

std::optional<std::string> busiestAppName(BusyMetric metric, const Snapshot& snapshot)
{
    // Power nobody measured is unknown, not a contest of zeros.
    if (metric == BusyMetric::power && !appPowerMeasured(snapshot.apps))
        return std::nullopt;
    // Points into snapshot.apps to avoid copying entries while comparing; only the winner's name
    // is copied out.
    const AppUsage* kept = nullptr;
    for (const AppUsage& app : snapshot.apps) {
        if (app.identity.kind == AppIdentity::Kind::system)
            continue;
        // The first eligible app is taken whatever its figure, so a list of zeros still yields a
        // name. The strict comparison keeps the earlier of equals: with 3, 5, 5 the second app
        // wins.
        if (!kept || figure(metric, app) > figure(metric, *kept))
            kept = &app;
    }
    if (!kept)
        return std::nullopt;
    return kept->identity.name;
}

} // namespace tarnel
