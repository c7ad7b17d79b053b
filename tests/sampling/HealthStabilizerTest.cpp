/*
 * Feeds a stabilizer hand-made verdicts at chosen moments and checks which of them come out, so
 * the waiting, lingering, ranking and suppression rules are pinned to exact seconds. Time enters
 * only through the argument of each call, and the tests never sleep. A stabilizer remembers
 * sightings between calls, so within a test the order and the times of the calls are part of what
 * is tested. Independent cases therefore start with a new stabilizer.
 */
#include "sampling/HealthStabilizer.h"

#include "HistoryTestSupport.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

using Level = HealthStatus::Level;
using Action = HealthStatus::Action;

HealthStatus problem(std::string key, Level level = Level::warning, std::optional<Action> action = std::nullopt)
{
    // Braced initialization evaluates from left to right, so the title is built from key before
    // the last member moves it away.
    return { level, "Title of " + key, "", std::move(action), std::move(key) };
}

HealthStatus good(std::string detail) { return { Level::good, "Running smoothly", std::move(detail), std::nullopt, "good" }; }

std::vector<std::string> keys(const std::vector<HealthStatus>& shown)
{
    std::vector<std::string> out;
    for (const auto& status : shown)
        out.push_back(status.key);
    return out;
}

// Seconds after the fixed base time T0, so the tests can speak of small numbers such as 0, 10 or
// 24.9.
Date t(double seconds) { return test::at(double(test::T0) + seconds); }

TEST(HealthStabilizerTest, ShowsEachKeyAfterItsWaitingTime)
{
    struct Case {
        const char* key;
        double shownFrom; // seconds of being seen at every call
    };
    // A fresh stabilizer per key keeps sightings apart. The 5 s steps land exactly on the waits of
    // 10, 20 and 120 s, and the loop runs past the longest one.
    for (const Case& c : { Case { "disk.full", 0 }, Case { "battery.low", 0 }, Case { "insight.X", 0 },
             Case { "memory.critical", 10 }, Case { "thermal", 10 }, Case { "cpu.busy", 10 },
             Case { "network.unsteady", 20 }, Case { "memory.tight", 120 }, Case { "swap", 120 } }) {
        SCOPED_TRACE(c.key);
        HealthStabilizer stabilizer;
        for (double now = 0; now <= 130; now += 5) {
            const auto shown = stabilizer.stabilize({ problem(c.key) }, t(now));
            // Comparing two truth values checks both directions: the key must be absent before its
            // time and present from it on.
            EXPECT_EQ(keys(shown) == std::vector<std::string> { c.key }, now >= c.shownFrom) << now;
        }
    }
}

TEST(HealthStabilizerTest, SeriousProblemsLingerAndOthersGoAtOnce)
{
    HealthStabilizer stabilizer;
    EXPECT_EQ(keys(stabilizer.stabilize({ problem("memory.critical"), problem("disk.full") }, t(0))),
        std::vector<std::string> { "disk.full" });
    EXPECT_EQ(keys(stabilizer.stabilize({}, t(5))), std::vector<std::string> { "good" });
    // Last seen at 0, yet it appears now: the key stayed tracked through the empty calls, and its
    // 10 s wait has passed. It then lasts until just before 60 s after that sighting.
    EXPECT_EQ(keys(stabilizer.stabilize({}, t(10))), std::vector<std::string> { "memory.critical" });
    EXPECT_EQ(keys(stabilizer.stabilize({}, t(59))), std::vector<std::string> { "memory.critical" });
    EXPECT_EQ(keys(stabilizer.stabilize({}, t(60))), std::vector<std::string> { "good" });

    // A missed sighting of a lingering key keeps its first sighting.
    HealthStabilizer tight;
    for (double now = 0; now <= 120; now += 10)
        tight.stabilize({ problem("memory.tight", Level::notice) }, t(now));
    // Had this miss restarted the 120 s wait, the sighting at 140 would stay hidden until 260.
    tight.stabilize({}, t(130));
    EXPECT_EQ(keys(tight.stabilize({ problem("memory.tight", Level::notice) }, t(140))),
        std::vector<std::string> { "memory.tight" });

    // battery.low missed once starts again from zero, which for it is at once.
    HealthStabilizer battery;
    battery.stabilize({ problem("battery.low") }, t(0));
    battery.stabilize({}, t(5));
    EXPECT_EQ(battery.tracked().count("battery.low"), 0u);
    EXPECT_EQ(keys(battery.stabilize({ problem("battery.low") }, t(6))), std::vector<std::string> { "battery.low" });
}

TEST(HealthStabilizerTest, OrdersByRankAndLetsCriticalMemoryHideTightMemory)
{
    HealthStabilizer stabilizer;
    const std::vector<HealthStatus> verdicts { problem("swap"), problem("insight.ABC"), problem("memory.tight"),
        problem("disk.full"), problem("memory.critical"), problem("odd.key") };
    // The first call only starts the waits. 120 s later even the slowest keys are due, so the
    // order of all of them can be compared, with the unranked odd.key last.
    stabilizer.stabilize(verdicts, t(0));
    EXPECT_EQ(keys(stabilizer.stabilize(verdicts, t(120))),
        (std::vector<std::string> { "memory.critical", "disk.full", "insight.ABC", "swap", "odd.key" }));
}

TEST(HealthStabilizerTest, AnswersWithTheGoodVerdictWhenNothingShows)
{
    HealthStabilizer stabilizer;
    EXPECT_EQ(stabilizer.stabilize({ good("CPU 3%") }, t(0)), std::vector<HealthStatus> { good("CPU 3%") });
    // The detail of an earlier good verdict is not remembered: without one in the input, the
    // answer has an empty detail.
    const auto fallback = stabilizer.stabilize({}, t(1));
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_EQ(fallback[0], good(""));
    EXPECT_EQ(keys(stabilizer.stabilize({ problem("thermal") }, t(2))), std::vector<std::string> { "good" });
}

TEST(HealthStabilizerTest, SuppressionHidesWhatTheUserActedOn)
{
    HealthStabilizer stabilizer;
    const auto busy = problem("cpu.busy", Level::notice, Action::inspect("org.example.Editor", "Editor"));
    const auto heat = problem("thermal", Level::warning, Action::show(Pane::cpu));
    stabilizer.stabilize({ busy, heat }, t(0));
    EXPECT_EQ(keys(stabilizer.stabilize({ busy, heat }, t(10))), (std::vector<std::string> { "thermal", "cpu.busy" }));
    // Only cpu.busy has an action naming this app. The thermal verdict merely opens a pane, so it
    // stays visible.
    stabilizer.suppressApp(t(10), "org.example.Editor");
    EXPECT_EQ(keys(stabilizer.stabilize({ busy, heat }, t(10))), std::vector<std::string> { "thermal" });
    EXPECT_EQ(keys(stabilizer.stabilize({ busy, heat }, t(24.9))), std::vector<std::string> { "thermal" });
    // The suppression lasts 15 s, from 10 to 25. Sightings during it do not count towards the
    // wait, so cpu.busy is due at 25 + 10 = 35.
    stabilizer.stabilize({ busy, heat }, t(25)); // tracked again from zero
    EXPECT_EQ(keys(stabilizer.stabilize({ busy, heat }, t(34))), std::vector<std::string> { "thermal" });
    EXPECT_EQ(keys(stabilizer.stabilize({ busy, heat }, t(35))), (std::vector<std::string> { "thermal", "cpu.busy" }));

    const auto idle = problem("servers.idle", Level::notice, Action::stopIdleServers());
    stabilizer.suppressIdleServers(t(100));
    EXPECT_EQ(keys(stabilizer.stabilize({ idle }, t(114.9))), std::vector<std::string> { "good" });
    // Unlike cpu.busy, this key has no wait of its own, so it returns as soon as the 15 s are
    // over.
    EXPECT_EQ(keys(stabilizer.stabilize({ idle }, t(115))), std::vector<std::string> { "servers.idle" });
}

} // namespace
} // namespace tarnel
