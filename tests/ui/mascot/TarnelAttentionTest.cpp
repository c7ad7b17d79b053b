/*
 * Checks with exact numbers how load and health become a weight for each pane, how the weights
 * reach the surfaces, and when animation may run. table() starts from base weights and raises them
 * for hardware states and verdicts; weightedSurfaces() then assigns them through a list of panes
 * that runs parallel to the surfaces. animate() stands apart and only looks at a set of flags. A
 * change to a formula or threshold has to be matched here.
 */
#include "ui/mascot/TarnelAttention.h"

#include "model/Snapshot.h"
#include "sampling/HealthStatus.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

using namespace TarnelAttention;

// Without an action the pane has to come from the key; with one, the action names it.
HealthStatus verdict(HealthLevel level, std::string key, std::optional<HealthStatus::Action> action = std::nullopt)
{
    HealthStatus status;
    status.level = level;
    status.key = std::move(key);
    status.action = std::move(action);
    return status;
}

TEST(TarnelAttention, BaseWeights)
{
    Snapshot snapshot;
    snapshot.cpu.user = 0.3;
    snapshot.cpu.system = 0.2;
    snapshot.memory.total = 0;
    snapshot.disk.readRate = 100'000'000;
    snapshot.disk.writeRate = 300'000'000;
    snapshot.network.inRate = 5'000'000;
    const auto weights = table(snapshot, {});
    // User and system load add up to 0.5, whose cube is 0.125, so the weight is 8 * 0.125 + 0.4 =
    // 1.4.
    EXPECT_DOUBLE_EQ(weights.at(Pane::cpu), 8 * 0.125 + 0.4);
    EXPECT_DOUBLE_EQ(weights.at(Pane::memory), 0.2); // no total: no load
    EXPECT_DOUBLE_EQ(weights.at(Pane::gpu), 0.4);    // no utilisation
    EXPECT_DOUBLE_EQ(weights.at(Pane::disk), 6.4);
    EXPECT_DOUBLE_EQ(weights.at(Pane::network), 0.9);
    // Projects has no base weight at all, so at() would throw for it; a verdict can add the entry,
    // as the overrides below show.
    EXPECT_FALSE(weights.contains(Pane::projects));
}

TEST(TarnelAttention, Overrides)
{
    // Only the panes listed in expected are compared; a case says nothing about the others.
    struct Case {
        const char* what;
        std::function<void(Snapshot&)> set;
        std::vector<HealthStatus> verdicts;
        std::map<Pane, double> expected;
    };
    // In the "4 % free" case 20 GB of 500 GB is above the 10 GB mark, so the share alone decides.
    // In "verdicts" a warning gives 18 and a notice 10, the unknown key "x" gets its pane from the
    // action, and a good verdict leaves the cpu at 0.4.
    const Case cases[] = {
        { "memory pressure warning", [](Snapshot& s) { s.memory.pressure = MemoryPressure::warning; }, {},
            { { Pane::memory, 12 } } },
        { "serious thermal state", [](Snapshot& s) {
             // Full load alone would give the cpu 8 * 1 + 0.4 = 8.4, so the expected 10 comes from
             // the thermal state.
             s.thermal = ThermalState::serious;
             s.cpu.user = 1;
         }, {}, { { Pane::thermals, 18 }, { Pane::cpu, 10 }, { Pane::battery, 10 } } },
        { "hot at 90 degrees", [](Snapshot& s) { s.sensors.gpuTemperature = 90; }, {},
            { { Pane::thermals, 10 }, { Pane::battery, 8 } } },
        { "hot and a low battery", [](Snapshot& s) {
             // Heat alone gives the battery pane 8, as in the case before; a battery at 19%
             // without mains power lifts it to 14.
             s.sensors.cpuTemperature = 90;
             s.battery.present = true;
             s.battery.onAC = false;
             s.battery.percent = 19;
         }, {}, { { Pane::thermals, 10 }, { Pane::battery, 14 } } },
        { "under 10 GB free", [](Snapshot& s) { s.disk.volumes = { { "root", "/", 4'000'000'000'000, 9'999'999'999, true } }; },
            {}, { { Pane::disk, 18 } } },
        { "4 % free", [](Snapshot& s) { s.disk.volumes = { { "root", "/", 500'000'000'000, 20'000'000'000, true } }; }, {},
            { { Pane::disk, 18 } } },
        { "19 probes", [](Snapshot& s) {
             // One probe short of the 20 used in the next case: even a loss of half is ignored and
             // the base weight stays.
             s.quality = NetworkQualityReport {};
             s.quality->internet = PingStats {};
             s.quality->internet->sent = 19;
             s.quality->internet->loss = 0.5;
         }, {}, { { Pane::network, 0.4 } } },
        { "lossy internet", [](Snapshot& s) {
             // The loss is left at its default here, so the latency of 251 is what brings the 12.
             s.quality = NetworkQualityReport {};
             s.quality->internet = PingStats {};
             s.quality->internet->sent = 20;
             s.quality->internet->latency = 251;
         }, {}, { { Pane::network, 12 } } },
        { "verdicts", [](Snapshot&) {},
            { verdict(HealthLevel::warning, "swap"), verdict(HealthLevel::notice, "thermal"),
                verdict(HealthLevel::notice, "servers.idle"), verdict(HealthLevel::warning, "x", HealthStatus::Action::show(Pane::projects)),
                verdict(HealthLevel::good, "cpu.busy") },
            { { Pane::memory, 18 }, { Pane::thermals, 10 }, { Pane::overview, 10 }, { Pane::projects, 18 }, { Pane::cpu, 0.4 } } },
    };
    for (const Case& c : cases) {
        Snapshot snapshot;
        // Set before the case runs, so that memory has a total and a case may still overwrite it.
        snapshot.memory.total = 16'000'000'000;
        c.set(snapshot);
        const auto weights = table(snapshot, c.verdicts);
        for (const auto& [pane, value] : c.expected)
            EXPECT_DOUBLE_EQ(weights.at(pane), value) << c.what << " " << static_cast<int>(pane);
    }
}

TEST(TarnelAttention, WeightedSurfacesAndTheMoveRule)
{
    TarnelSurface s;
    std::vector<TarnelSurface> surfaces(3, s);
    const std::map<Pane, double> weights { { Pane::cpu, 9 }, { Pane::overview, 18 } };
    // The list has four panes for three surfaces, and the extra one is ignored. An empty entry
    // stands for the current pane: it gets 0.4 on the overview, although the table gives that 18,
    // but 9 when the current pane is cpu.
    const auto weighted = weightedSurfaces(surfaces, { Pane::cpu, std::nullopt, Pane::sound, Pane::gpu }, weights, Pane::overview);
    ASSERT_EQ(weighted.size(), 3u);
    EXPECT_EQ(weighted[0].attention, 9);
    EXPECT_EQ(weighted[1].attention, 0.4); // no pane on the overview
    EXPECT_EQ(weighted[2].attention, 0.4); // a pane the table lacks
    EXPECT_EQ(weightedSurfaces(surfaces, { std::nullopt }, weights, Pane::cpu)[0].attention, 9);

    Conditions ok { true, false, false, false, false, false };
    EXPECT_TRUE(animate(ok));
    // Each flag is set alone on a copy of the good conditions, so each must be enough by itself to
    // stop the animation.
    for (bool Conditions::*flag : { &Conditions::windowOccluded, &Conditions::reduceMotion, &Conditions::showWelcome,
             &Conditions::showCleanup, &Conditions::inspecting }) {
        Conditions c = ok;
        c.*flag = true;
        EXPECT_FALSE(animate(c));
    }
    ok.windowVisible = false;
    EXPECT_FALSE(animate(ok));
}

} // namespace
} // namespace tarnel
