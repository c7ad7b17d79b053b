/*
 * Rates how much each pane deserves notice and passes that rating on to the surfaces. The table
 * starts from load figures with a floor near 0.4, then fixed alarm weights replace or raise them,
 * and health verdicts come last. The finished table is what the surface weighting looks up, so it
 * has to be built first. Nothing is kept between calls.
 */
#include "ui/mascot/TarnelAttention.h"

#include "model/Snapshot.h"
#include "sampling/HealthStatus.h"

#include <algorithm>
#include <string_view>

namespace tarnel::TarnelAttention {

namespace {

// The cube keeps moderate load quiet and lets high load stand out: a share of 0.5 gives 1.4, a
// full share 8.4.
double cubicLoad(double share) { return 8 * share * share * share + 0.4; }

Pane verdictPane(const HealthStatus& verdict)
{
    // The key decides first. The pane of a "show" action counts only for keys that none of these
    // tests recognise, and the overview takes the rest.
    const std::string_view key = verdict.key;
    if (key.starts_with("memory") || key == "swap")
        return Pane::memory;
    if (key == "thermal")
        return Pane::thermals;
    if (key.starts_with("cpu"))
        return Pane::cpu;
    if (key.starts_with("disk"))
        return Pane::disk;
    if (key.starts_with("battery"))
        return Pane::battery;
    if (key.starts_with("network"))
        return Pane::network;
    if (verdict.action && verdict.action->kind == HealthStatus::Action::Kind::show)
        return verdict.action->pane;
    return Pane::overview;
}

} // namespace

std::map<Pane, double> table(const Snapshot& snapshot, const std::vector<HealthStatus>& verdicts)
{
    std::map<Pane, double> weights;
    const double c = std::clamp(snapshot.cpu.user + snapshot.cpu.system, 0.0, 1.0);
    weights[Pane::cpu] = cubicLoad(c);
    const auto& memory = snapshot.memory;
    const double used = static_cast<double>(memory.app) + static_cast<double>(memory.wired)
        + static_cast<double>(memory.compressed);
    // A total of zero would divide by zero, so it counts as no use. The halved curve then keeps
    // plain memory use between 0.2 and 4.2.
    const double r = memory.total == 0 ? 0 : std::clamp(used / static_cast<double>(memory.total), 0.0, 1.0);
    weights[Pane::memory] = 0.5 * cubicLoad(r);
    weights[Pane::gpu] = cubicLoad(std::clamp(snapshot.gpu.utilization.value_or(0), 0.0, 1.0));
    // Throughput grows linearly up to a cap: a combined disk rate of 100'000'000 gives 2.4, and
    // from 300'000'000 on it stays at 6.4.
    weights[Pane::disk] = std::min((snapshot.disk.readRate + snapshot.disk.writeRate) / 50'000'000, 6.0) + 0.4;
    weights[Pane::network] = std::min((snapshot.network.inRate + snapshot.network.outRate) / 10'000'000, 6.0) + 0.4;
    weights[Pane::battery] = 0.4;
    weights[Pane::thermals] = 0.4;
    weights[Pane::overview] = 0.4;

    // Only ever lifts a weight, and adds a pane the table lacks, so a milder finding cannot hide a
    // stronger one.
    auto raise = [&](Pane pane, double value) {
        auto [entry, added] = weights.try_emplace(pane, 0.0);
        entry->second = std::max(entry->second, value);
    };
    if (memory.pressure == MemoryPressure::warning)
        weights[Pane::memory] = 12;
    else if (memory.pressure == MemoryPressure::critical)
        weights[Pane::memory] = 24;

    const auto thermal = snapshot.thermal.value_or(ThermalState::nominal);
    if (thermal == ThermalState::serious || thermal == ThermalState::critical) {
        // Plain assignment works here because the load figures set so far stay below these values.
        // The low-battery rule must follow, so that its 14 replaces the 10 or 8 given for heat.
        weights[Pane::thermals] = 18;
        raise(Pane::cpu, 10);
        weights[Pane::battery] = 10;
    } else if (std::max(snapshot.sensors.cpuTemperature.value_or(0), snapshot.sensors.gpuTemperature.value_or(0)) >= 85) {
        weights[Pane::thermals] = 10;
        weights[Pane::battery] = 8;
    }
    // The total is checked before it divides. Either limit is enough: 40'000'000'000 free of
    // 1'000'000'000'000 is 4 percent and raises the alarm.
    if (const auto root = snapshot.disk.rootVolume(); root && root->total >= 1) {
        if (root->available < 10'000'000'000
            || static_cast<double>(root->available) / static_cast<double>(root->total) < 0.05)
            weights[Pane::disk] = 18;
    }
    const auto& battery = snapshot.battery;
    if (battery.present && !battery.onAC && battery.percent < 20)
        weights[Pane::battery] = 14;
    if (snapshot.quality && snapshot.quality->internet) {
        const auto& ping = *snapshot.quality->internet;
        // With 20 pings sent, one lost ping already makes 0.05; a smaller sample would let a
        // single loss weigh even more.
        if (ping.sent >= 20 && (ping.loss >= 0.05 || (ping.latency && *ping.latency > 250)))
            weights[Pane::network] = 12;
    }
    for (const auto& verdict : verdicts) {
        if (verdict.level == HealthLevel::good)
            continue;
        // Going through raise keeps critical memory pressure at 24 even when a verdict for the
        // same pane brings 18.
        raise(verdictPane(verdict), verdict.level == HealthLevel::warning ? 18 : 10);
    }
    return weights;
}

std::vector<TarnelSurface> weightedSurfaces(const std::vector<TarnelSurface>& surfaces,
    const std::vector<std::optional<Pane>>& panes, const std::map<Pane, double>& table, Pane selectedTab)
{
    std::vector<TarnelSurface> weighted;
    const size_t count = std::min(surfaces.size(), panes.size());
    for (size_t i = 0; i < count; ++i) {
        TarnelSurface surface = surfaces[i];
        std::optional<Pane> pane = panes[i];
        if (!pane)
            pane = selectedTab;
        // The overview has no subject of its own, so its surfaces get the base weight even if a
        // verdict raised the overview's entry in the table.
        if (pane == Pane::overview)
            pane.reset();
        double attention = 0.4;
        if (pane) {
            auto found = table.find(*pane);
            if (found != table.end())
                attention = found->second;
        }
        surface.attention = attention;
        weighted.push_back(std::move(surface));
    }
    return weighted;
}

bool animate(const Conditions& c)
{
    return c.windowVisible && !c.windowOccluded && !c.reduceMotion && !c.showWelcome && !c.showCleanup && !c.inspecting;
}

} // namespace tarnel::TarnelAttention
