/*
 * Builds a machine snapshot and its context by hand, evaluates them and compares the verdicts word
 * for word, including level, order and proposed action. The fixture starts from a healthy machine,
 * and each test changes just the readings that should raise or silence a verdict. Evaluation runs
 * anew on each lookup, so a changed field takes effect at the next call and earlier results stay
 * as they were. Many cases sit right at a limit, so a shifted threshold or a different rounding
 * shows up as a failure.
 */
#include "sampling/HealthStatus.h"

#include "HistoryTestSupport.h"
#include "model/Snapshot.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

using Level = HealthStatus::Level;
using Action = HealthStatus::Action;
// Inputs are in binary units while the expected texts are decimal: 1 GiB is 1,073,741,824 bytes
// and reads as 1.07 GB.
constexpr uint64_t GiB = 1ull << 30;
constexpr uint64_t MiB = 1ull << 20;

// The displayed name is the id followed by " App", which lets an expected text show whether a name
// came from the running app or from elsewhere. cpu is counted in cores, so 1.5 means one and a
// half cores busy.
AppUsage user(const std::string& id, double cpu = 0, uint64_t memory = 0, double power = 0)
{
    AppUsage app;
    app.identity = { id, id + " App", "/usr/share/applications/" + id + ".desktop", std::nullopt, AppIdentity::Kind::app };
    app.cpu = cpu;
    app.memory = memory;
    app.power = power;
    return app;
}

class HealthStatusTest : public ::testing::Test {
protected:
    HealthStatusTest()
    {
        // Shares in the tests refer to these values: 1.6 GiB is 10% of memory, and two busy cores
        // are 25% of the processors. The fixed time makes the ages of insights exact.
        snapshot.memory.total = 16 * GiB;
        context.logicalProcessors = 8;
        context.now = test::at(test::T0);
    }

    std::vector<HealthStatus> evaluate() const { return HealthStatus::evaluate(snapshot, context); }

    std::vector<std::string> keys() const
    {
        std::vector<std::string> out;
        for (const auto& status : evaluate())
            out.push_back(status.key);
        return out;
    }

    // Returns a copy of the first verdict with the key, or nothing. Tests that dereference the
    // result directly rely on the verdict being raised.
    std::optional<HealthStatus> find(const std::string& key) const
    {
        for (const auto& status : evaluate()) {
            if (status.key == key)
                return status;
        }
        return std::nullopt;
    }

    Snapshot snapshot;
    HealthStatus::Context context;
};

TEST_F(HealthStatusTest, CriticalMemoryBlamesTheBiggestBackgroundApp)
{
    snapshot.memory.pressure = MemoryPressure::critical;
    // The front app holds the most by far but is in use, so it is not blamed. Of the others, big
    // has 10% of the 16 GiB, printed as 1.72 GB.
    snapshot.apps = { user("small", 0, 1 * GiB), user("big", 0, uint64_t(1.6 * double(GiB))),
        user("front", 0, 8 * GiB) };
    context.appsInUse = { "front" };
    auto status = find("memory.critical");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->level, Level::warning);
    EXPECT_EQ(status->title, "Memory is running out");
    EXPECT_EQ(status->detail, "big App is using 1.72 GB, the most of any app. Quitting it would free that.");
    EXPECT_EQ(status->action, Action::quit("big", "big App"));

    snapshot.apps[1].memory = 800 * MiB; // 5 %: no single culprit
    status = find("memory.critical");
    ASSERT_TRUE(status);
    // With big at 4.9%, small is now the largest background app, but its 6.25% is still too little
    // to be blamed alone. The text lists both by size, again without the app in use, and the
    // action falls back to opening the memory pane.
    EXPECT_EQ(status->detail, "Apps are competing for memory, so Linux is compressing it and moving some to disk. "
                              "Biggest: small App (1.07 GB) and big App (839 MB).");
    EXPECT_EQ(status->action, Action::show(Pane::memory));
    EXPECT_EQ(keys(), std::vector<std::string> { "memory.critical" });
}

TEST_F(HealthStatusTest, SwapJoinsEitherPressureAndTightMemoryNeedsWarning)
{
    // One byte above the limit: the comparison is strict, so exactly 4 GiB further down raises no
    // swap verdict.
    snapshot.memory.swapUsed = 4 * GiB + 1;
    snapshot.memory.pressure = MemoryPressure::critical;
    EXPECT_EQ(keys(), (std::vector<std::string> { "memory.critical", "swap" }));
    snapshot.memory.pressure = MemoryPressure::warning;
    EXPECT_EQ(keys(), (std::vector<std::string> { "memory.tight", "swap" }));
    EXPECT_EQ(find("swap")->detail,
        "4.29 GB of memory is parked on disk. It works, but more memory would make this computer quicker.");
    // Without apps in the snapshot there is nobody to name, and the advice stays general.
    EXPECT_EQ(find("memory.tight")->detail, "Quitting apps you aren't using will help.");
    snapshot.memory.swapUsed = 4 * GiB;
    EXPECT_EQ(keys(), std::vector<std::string> { "memory.tight" });
}

TEST_F(HealthStatusTest, OneAppIsProposedForQuittingOnce)
{
    snapshot.memory.pressure = MemoryPressure::critical;
    snapshot.thermal = ThermalState::serious;
    // This app is a candidate twice: it holds 25% of memory and is the busiest, with 2 of 8 cores,
    // which is 25.0% of the whole machine.
    snapshot.apps = { user("hog", 2.0, 4 * GiB) };
    const auto verdicts = evaluate();
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(verdicts[0].action, Action::quit("hog", "hog App"));
    EXPECT_EQ(verdicts[1].key, "thermal");
    EXPECT_EQ(verdicts[1].detail, "hog App is working hardest (25.0% CPU). Linux lowers speed until it cools.");
    // The memory verdict already offers to quit this app, so the later one only offers to inspect
    // it.
    EXPECT_EQ(verdicts[1].action, Action::inspect("hog", "hog App"));
}

TEST_F(HealthStatusTest, SustainedLoadNamesTheRightApp)
{
    // Even full load is not reported while there are just 24 samples. The 40 samples below are
    // enough, although their load is slightly lower.
    context.recentLoad.assign(24, 1.0);
    EXPECT_EQ(keys(), std::vector<std::string> { "good" });
    context.recentLoad.assign(40, 0.95);
    // Both apps use the same amount, so this settles the tie: the one not in use is named,
    // although it comes second in the list.
    snapshot.apps = { user("editor", 1.5), user("indexer", 1.5) };
    context.appsInUse = { "editor" };
    // On this scale 1.5 cores read as 150.0%, not as a share of all 8 processors.
    context.cpuScale = CPUScale::perCore;
    auto status = find("cpu.busy");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->level, Level::warning);
    EXPECT_EQ(status->detail, "indexer App is using the most (150.0%) and you haven't used it lately. "
                              "Things may feel slow until it finishes.");
    EXPECT_EQ(status->action, Action::quit("indexer", "indexer App"));

    // Now the app in use leads. The verdict drops to a notice and offers to inspect, since
    // quitting would interrupt the user's own work.
    snapshot.apps[1].cpu = 1.4;
    status = find("cpu.busy");
    EXPECT_EQ(status->level, Level::notice);
    EXPECT_EQ(status->detail, "Mostly editor App (150.0%), which you're using. Other apps may feel slow until it finishes.");
    EXPECT_EQ(status->action, Action::inspect("editor", "editor App"));

    snapshot.apps.clear();
    status = find("cpu.busy");
    EXPECT_EQ(status->detail, "Many things are running at once. Things may feel slow until they finish.");
}

TEST_F(HealthStatusTest, DiskBatteryAndServerVerdicts)
{
    // Data has only 1% left but must not be reported. The verdict is about the volume mounted at
    // the root, with 12 of 500 GB left, or 2.4%.
    snapshot.disk.volumes = { VolumeInfo { "Data", "/data", 100'000'000'000, 1'000'000'000, 1'000'000'000, false },
        VolumeInfo { "System", "/", 500'000'000'000, 12'000'000'000, 12'000'000'000, true } };
    auto status = find("disk.full");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->title, "System is almost full");
    EXPECT_EQ(status->detail, "12.00 GB left. Linux needs free space to run smoothly and to install updates.");
    // The same 12 GB are now 12% of the volume, so the share left matters and not just the amount.
    snapshot.disk.volumes[1].total = 100'000'000'000;
    EXPECT_FALSE(find("disk.full"));

    snapshot.battery.present = true;
    snapshot.battery.onAC = false;
    // 29 minutes is the last value that counts as low; 30 does not. On mains power even 5 minutes
    // raise nothing.
    snapshot.battery.minutesRemaining = 29;
    status = find("battery.low");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->title, "Battery is low: 29 minutes left");
    EXPECT_EQ(status->detail, "Plug in soon.");
    snapshot.apps = { user("player", 0, 0, 3.25) };
    // 3.25 has an exact binary form, so one decimal is a true tie, which goes to the even digit:
    // 3.2 and not 3.3.
    EXPECT_EQ(find("battery.low")->detail, "Plug in soon. player App is drawing the most power (3.2 W).");
    snapshot.battery.minutesRemaining = 30;
    EXPECT_FALSE(find("battery.low"));
    snapshot.battery.minutesRemaining = 5;
    snapshot.battery.onAC = true;
    EXPECT_FALSE(find("battery.low"));

    Project shop;
    shop.name = "shop";
    shop.isIdleServer = true;
    // Only the processes that listen on a port count: 2 × 300 MiB is 629 MB, and the 900 MiB of
    // the third are left out. The title counts projects, so two listeners are still one server.
    shop.processes = { test::listening(1, { 3000 }, 300 * MiB), test::listening(2, { 3001 }, 300 * MiB),
        test::listening(3, {}, 900 * MiB) };
    snapshot.projects = { shop };
    status = find("servers.idle");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->title, "1 dev server is idle");
    EXPECT_EQ(status->detail, "shop has done nothing for a while and holds 629 MB.");
    EXPECT_EQ(status->action, Action::stopIdleServers());
    Project blog = shop;
    blog.name = "blog";
    snapshot.projects.push_back(blog);
    // Two projects of 600 MiB each make 1.26 GB, and the sentence switches to the plural.
    EXPECT_EQ(find("servers.idle")->detail, "shop and blog have done nothing for a while and hold 1.26 GB.");
}

TEST_F(HealthStatusTest, OnlyAFreshNewestInsightCounts)
{
    Insight stuck;
    stuck.id = *Uuid::parse("12345678-1234-4234-8234-123456789ABC");
    stuck.kind = Insight::Kind::stuck;
    stuck.appID = "loop";
    stuck.appName = "Loop";
    stuck.title = "Loop is stuck";
    stuck.detail = "One core, flat out.";
    // One second inside the half hour for which an insight counts. At 1800 s, tested below, it is
    // already stale.
    stuck.date = context.now - std::chrono::seconds(1799);
    Insight older = stuck;
    older.date = context.now - std::chrono::hours(5);
    // The newest comes first. The five-hour-old copy has the same id but must not take over once
    // the first one is stale.
    context.insights = { stuck, older };
    snapshot.apps = { user("loop", 1.0) };

    const std::string key = "insight.12345678-1234-4234-8234-123456789ABC";
    auto status = find(key);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->level, Level::warning);
    EXPECT_EQ(status->title, "Loop is stuck");
    // The name in the action tells its source: "loop App" is the running app, while the inspect
    // action below carries the insight's own "Loop".
    EXPECT_EQ(status->action, Action::quit("loop", "loop App"));
    context.appsInUse = { "loop" };
    EXPECT_EQ(find(key)->action, Action::inspect("loop", "Loop"));
    snapshot.apps.clear();
    // Once the app is no longer running there is nothing to quit or inspect, so the action opens a
    // pane chosen by the kind of insight.
    EXPECT_EQ(find(key)->action, Action::show(Pane::cpu));
    context.insights[0].kind = Insight::Kind::leak;
    EXPECT_EQ(find(key)->action, Action::show(Pane::projects));

    context.insights[0].date = context.now - std::chrono::seconds(1800);
    EXPECT_EQ(keys(), std::vector<std::string> { "good" });
    // A date in the future, as after the clock was set back, counts as fresh.
    context.insights[0].date = context.now + std::chrono::hours(1);
    EXPECT_TRUE(find(key));
}

TEST_F(HealthStatusTest, UnsteadyConnectionSaysWhereItBreaks)
{
    // The loss of 4.9% is still too small to mention, so the latency is reported, cut to whole
    // milliseconds: 260.7 becomes 260.
    PingStats internet { "1.1.1.1", 260.7, std::nullopt, 0.049, 50, {} };
    PingStats router { "192.168.1.1", 120, std::nullopt, 0, 50, {} };
    // Router and internet figures have the same type, so only their position tells them apart;
    // swapped, they would still compile.
    snapshot.quality = NetworkQualityReport { router, internet, std::nullopt };
    snapshot.network.interfaceName = "Wi-Fi";
    auto status = find("network.unsteady");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->detail, "Replies are slow (260 ms) between this computer and the router, so it's the Wi-Fi: "
                              "moving closer or switching bands usually helps.");
    // Loss now takes precedence over the unchanged slow latency, and 12.5% rounds up to 13%. With
    // the router answering in 4 ms, the blame moves beyond it.
    snapshot.quality->internet->loss = 0.125;
    snapshot.quality->router->latency = 4;
    EXPECT_EQ(find("network.unsteady")->detail, "13% of pings are getting lost beyond the router, so it's the internet "
                                                "connection itself rather than the Wi-Fi.");
    // 19 pings are too few for a judgement, however bad the figures are.
    snapshot.quality->internet->sent = 19;
    EXPECT_FALSE(find("network.unsteady"));
}

TEST_F(HealthStatusTest, AWiredConnectionIsNeverBlamedOnTheWiFi)
{
    snapshot.network.interfaceName = "Ethernet";
    snapshot.network.interfaceBSD = "eth0";
    // Needed by the last step of this test: incoming traffic shows that the connection works
    // although no ping is answered.
    snapshot.network.inRate = 50000;
    PingStats internet { "1.1.1.1", 260.7, std::nullopt, 0.049, 50, {} };
    PingStats router { "192.168.1.1", 120, std::nullopt, 0, 50, {} };
    snapshot.quality = NetworkQualityReport { router, internet, std::nullopt };
    EXPECT_EQ(find("network.unsteady")->detail, "Replies are slow (260 ms) between this computer and the router, so "
                                                "it's the local network rather than the internet connection.");
    snapshot.quality->internet->loss = 0.125;
    snapshot.quality->router->latency = 4;
    EXPECT_EQ(find("network.unsteady")->detail, "13% of pings are getting lost beyond the router, so it's the internet "
                                                "connection itself.");

    // A target that answers no pings while traffic flows raises nothing.
    snapshot.quality->internet = PingStats { "1.1.1.1", std::nullopt, std::nullopt, 1.0, 50, std::vector<std::optional<double>>(50) };
    EXPECT_FALSE(find("network.unsteady"));
}

TEST_F(HealthStatusTest, TheGoodVerdictSumsUpTheMachine)
{
    snapshot.cpu.user = 0.1;
    snapshot.cpu.system = 0.023;
    snapshot.memory.app = 4 * GiB;
    auto verdicts = evaluate();
    ASSERT_EQ(verdicts.size(), 1u);
    // Processor use is user plus system, 12.3%, shown as 12%; 4 of 16 GiB is 25%.
    EXPECT_EQ(verdicts[0], (HealthStatus { Level::good, "Running smoothly", "CPU 12% \u00B7 memory 25% used",
                               std::nullopt, "good" }));
    snapshot.battery.present = true;
    snapshot.battery.onAC = false;
    snapshot.battery.minutesRemaining = 125;
    snapshot.thermal = ThermalState::fair;
    // 125 minutes are 2 hours and 5 minutes, padded to two digits. A fair thermal state only adds
    // a remark here and raises no verdict of its own.
    EXPECT_EQ(evaluate()[0].detail, "CPU 12% \u00B7 memory 25% used \u00B7 2h 05m of battery left \u00B7 running warm");
    snapshot.thermal = std::nullopt; // a machine without a thermal source is not warm
    EXPECT_EQ(evaluate()[0].detail, "CPU 12% \u00B7 memory 25% used \u00B7 2h 05m of battery left");
}

} // namespace
} // namespace tarnel
