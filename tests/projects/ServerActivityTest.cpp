/*
 * Checks how a server process is judged busy, idle, barely used or leaking, from fixed dates and
 * made-up tick counts and memory sizes. ServerActivity keeps its records in memory and is fed scan
 * by scan: ticks go into observeTicks, the verdict goes into recordActivity, and lastActive then
 * supplies a fact for status. ServerObservations carries the same judgement across separate runs,
 * so there observe must be followed by save before another object reads the file. Each test builds
 * its own objects, and those that write a file do so in a temporary folder of their own.
 */
#include "projects/ProjectsReader.h"
#include "projects/ServerActivity.h"
#include "projects/ServerObservations.h"
#include "support/TempDir.h"

#include <nlohmann/json.hpp>

#include <fstream>

#include <gtest/gtest.h>

namespace tarnel {
namespace {

using namespace std::chrono_literals;

const Date Now = dateFromSecondsSince1970(2'000'000'000);

TEST(ServerActivity, BusyIsStrictlyAboveTheThresholds)
{
    // The first two calls give no pair, so the share alone decides. The last two hold the share at
    // 0.001, well below 0.005, so only the pair can make the server busy.
    EXPECT_FALSE(ServerActivity::isBusy(0.005, std::nullopt));
    EXPECT_TRUE(ServerActivity::isBusy(0.0051, std::nullopt));
    EXPECT_FALSE(ServerActivity::isBusy(0.001, std::pair { 256.0, 256.0 }));
    EXPECT_TRUE(ServerActivity::isBusy(0.001, std::pair { 300.0, 300.0 }));
}

// The desktop scans every 2 s; the command line runs now and then and keeps what
// it saw in a file. Both judge a server by one rule on its clock ticks.
TEST(ServerActivity, OneIdleRuleForTheDesktopAndTheCommandLine)
{
    struct Case {
        const char* name;
        int tickEverySeconds; // one processor clock tick (10 ms) this often
        int ticksEachTime;
        bool busy;
    };
    const Case cases[] = {
        { "a server that ticks once every 20 s", 20, 1, false },
        { "a timer that ticks every 3 s", 3, 1, false },
        { "a server at work", 2, 2, true },
    };
    constexpr uint64_t TicksPerSecond = 100;
    constexpr uint64_t Start = 5000;
    constexpr int Seconds = 1900;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Total ticks since the start, rounded down by the integer division: with one tick every 3
        // s, second 4 gives 1 and second 6 gives 2. A 2 s scan then sees at most one tick, 0.01 s
        // / 2 s = 0.005, which is on the threshold and not above it. The server at work gains 2
        // ticks a scan, 0.01.
        const auto ticksAt = [&](int second) { return uint64_t((second / c.tickEverySeconds) * c.ticksEachTime); };

        ServerActivity desktop;
        bool desktopBusy = false;
        for (int second = 0; second <= Seconds; second += 2) {
            const bool busy = desktop.observeTicks(42, Start, ticksAt(second), Now + std::chrono::seconds(second),
                TicksPerSecond, std::nullopt);
            // observeTicks only gives the verdict here; lastActive below answers from what
            // recordActivity was told.
            desktop.recordActivity(42, 7, busy, Now + std::chrono::seconds(second));
            desktopBusy = desktopBusy || busy;
        }
        EXPECT_EQ(desktopBusy, c.busy);
        ServerActivity::StatusFacts facts;
        facts.listening = true;
        facts.earliestStart = Now;
        if (auto active = desktop.lastActive(42))
            facts.latestActive = active->date;
        // A server that was never busy has no latestActive, so its idle time counts from the
        // launch date, 1900 s back and past the 900 s limit. The busy one was active in the last
        // scan, at second 1900, and gets no status.
        const auto status = ServerActivity::status(facts, Now, Now + std::chrono::seconds(Seconds));
        EXPECT_EQ(status.kind(), c.busy ? ProjectStatus::Kind::none : ProjectStatus::Kind::idle);

        test::TempDir dir;
        const auto file = dir.path() / "server-activity.json";
        bool commandLineBusy = false;
        for (int second = 0; second <= Seconds; second += 60) {
            // A new object for each run, as a new command line process would have: the earlier
            // tick count can reach it only through the file. Over 60 s the three servers gain 3,
            // 20 and 60 ticks, shares of 0.0005, 0.0033 and 0.01, so the verdicts match the
            // desktop's.
            ServerObservations runs(file, TicksPerSecond);
            // In the run's own 0.6 s window the server shows no tick.
            commandLineBusy = runs.observe(42, Start, ticksAt(second), Now + std::chrono::seconds(second), false, 0, 0.6)
                || commandLineBusy;
            runs.save();
        }
        EXPECT_EQ(commandLineBusy, c.busy);
    }
}

TEST(ServerObservations, KeepsWhatARunCannotSeeForADay)
{
    test::TempDir dir;
    const auto file = dir.path() / "server-activity.json";
    {
        ServerObservations first(file, 100);
        first.observe(10, 500, 0, Now, false, 0, 0.6);
        first.observe(11, 600, 0, Now, false, 0, 0.6);
        first.save();
    }
    const auto pidsIn = [&] {
        std::ifstream in(file);
        // With exceptions turned off, malformed text yields a discarded value instead of a throw.
        const auto document = nlohmann::json::parse(in, nullptr, false);
        std::set<int> pids;
        for (const auto& item : document["processes"])
            pids.insert(item["pid"].get<int>());
        return pids;
    };
    {
        // A run in another pid namespace sees only pid 11.
        ServerObservations other(file, 100);
        // Pid 10 is not observed here, yet saving must carry its entry over, since it was seen
        // only an hour ago. Pid 11 gets a new seen time, which keeps it past the 25 h step below.
        other.observe(11, 600, 1, Now + 1h, false, 0, 0.6);
        other.save();
    }
    EXPECT_EQ(pidsIn(), (std::set<int> { 10, 11 }));
    ServerObservations earlier(file, 100);
    // Pid 10 was never busy, so the date it was first seen stands in for its last activity.
    EXPECT_EQ(earlier.lastActive(10, 500), Now) << "its idle history is kept";
    {
        ServerObservations later(file, 100);
        later.observe(11, 600, 2, Now + 25h, false, 0, 0.6);
        later.save();
    }
    EXPECT_EQ(pidsIn(), (std::set<int> { 11 })) << "a day unseen drops it";
}

TEST(ServerActivity, RecordsFollowTheProcessIdentity)
{
    ServerActivity activity;
    activity.recordActivity(10, 111, true, Now);
    // An idle look leaves the earlier active date in place; it neither clears it nor moves it to
    // Now + 5s.
    activity.recordActivity(10, 111, false, Now + 5s);
    ASSERT_TRUE(activity.lastActive(10));
    EXPECT_EQ(activity.lastActive(10)->date, Now);
    activity.recordActivity(10, 222, false, Now + 10s); // the pid belongs to another process now
    EXPECT_FALSE(activity.lastActive(10));
    // A start value of 0 is matched like another: the same pid with 0 again keeps its record.
    activity.recordActivity(11, 0, true, Now);
    activity.recordActivity(11, 0, false, Now + 1s);
    EXPECT_TRUE(activity.lastActive(11));

    // The process is 0.4 s old, yet the result stays 0.1 and not 0.1 / 0.4 = 0.25, so a very short
    // life does not inflate the figure.
    activity.recordLifetime(12, Now - 400ms, 0.1, Now);
    EXPECT_DOUBLE_EQ(*activity.lifetimeCPU(12), 0.1);
    // The set names the pids to keep, and the records of the others go.
    activity.prune({ 12 });
    EXPECT_FALSE(activity.lastActive(11));
    EXPECT_TRUE(activity.lifetimeCPU(12));
}

TEST(ServerActivity, HistoryHoldsTenMinutes)
{
    ServerActivity activity;
    std::vector<ServerSample> samples;
    // 451 samples go in, one every 2 s. Those from second 300 to 900 remain, which is 600 / 2 + 1
    // = 301.
    for (int s = 0; s <= 900; s += 2)
        samples = activity.recordHistory("/p", 1, 0, Now + std::chrono::seconds(s));
    EXPECT_EQ(samples.front().date, Now + 300s); // exactly 600 s old stays
    EXPECT_EQ(samples.size(), 301u);
    activity.keepHistories({});
    EXPECT_EQ(activity.historyCount(), 0u);
}

TEST(ServerActivity, StatusRules)
{
    const Date launched = Now - 2h;
    struct Case {
        const char* name;
        ServerActivity::StatusFacts facts;
        Date launched;
        ProjectStatus expected;
    };
    // The values fill StatusFacts by position, so the parameters must keep the order of its
    // fields.
    auto facts = [](bool busy, bool listening, std::optional<Date> latest, std::optional<Date> start, bool quiet) {
        return ServerActivity::StatusFacts { busy, listening, latest, start, quiet };
    };
    // The cases fix which rule wins: busy comes first, then a server that does not listen has no
    // status. Recent activity is under 900 s, with 900 s itself idle. Barely used needs a known
    // start over a day back and a quiet server; failing that, idle counts from the launch date,
    // once that too is 900 s old.
    const std::vector<Case> cases = {
        { "busy", facts(true, true, std::nullopt, std::nullopt, true), launched, ProjectStatus::working() },
        { "not listening", facts(false, false, std::nullopt, std::nullopt, true), launched, ProjectStatus::none() },
        { "active 899 s ago", facts(false, true, Now - 899s, Now - 3h, false), launched, ProjectStatus::none() },
        { "active 900 s ago", facts(false, true, Now - 900s, Now - 3h, false), launched, ProjectStatus::idle(Now - 900s) },
        { "up 25 h and quiet", facts(false, true, std::nullopt, Now - 25h, true), launched,
            ProjectStatus::barelyUsed(Now - 25h) },
        { "up 25 h, not quiet", facts(false, true, std::nullopt, Now - 25h, false), launched,
            ProjectStatus::idle(launched) },
        { "young reader", facts(false, true, std::nullopt, Now - 25h, false), Now - 899s, ProjectStatus::none() },
        { "no start known", facts(false, true, std::nullopt, std::nullopt, true), launched, ProjectStatus::idle(launched) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ServerActivity::status(c.facts, c.launched, Now), c.expected);
    }
}

TEST(ServerActivity, LeakVerdicts)
{
    ProjectSettings settings;
    settings.leakBytes = 1000;
    settings.growthBytes = 100;
    auto project = [](uint64_t memory, std::optional<Date> started, std::vector<ServerSample> history) {
        Project p;
        ProjectProcess server;
        server.memory = memory;
        server.started = started;
        p.processes = { server };
        p.history = std::move(history);
        return p;
    };
    // Exactly leakBytes is already large, and this verdict needs neither a start date nor a
    // history.
    EXPECT_EQ(ServerActivity::leak(project(1000, std::nullopt, {}), settings, Now),
        (ServerLeak { ServerLeak::Kind::large, 0, 600 }));
    const Date start = Now - 10min;
    const std::vector<ServerSample> history = { { start + 100s, 100, 0 }, { start + 180s, 200, 0 }, { start + 300s, 250, 0 } };
    // The baseline is the sample 180 s after the start; the one at 100 s is passed over as
    // warm-up. Growth is 300 - 200 = 100, just enough, over 600 - 180 = 420 s.
    EXPECT_EQ(ServerActivity::leak(project(300, start, history), settings, Now),
        (ServerLeak { ServerLeak::Kind::growing, 100, 420 }));
    EXPECT_EQ(ServerActivity::leak(project(299, start, history), settings, Now), std::nullopt);
    // Growth would be 200 here, but the baseline is only 300 - 180 = 120 s old.
    EXPECT_EQ(ServerActivity::leak(project(300, Now - 5min, { { Now - 5min + 180s, 100, 0 } }), settings, Now),
        std::nullopt); // the baseline is less than 240 s old
    EXPECT_EQ(ServerActivity::leak(project(300, std::nullopt, history), settings, Now), std::nullopt);
    // The sizes are unsigned, so 150 - 200 would wrap to a huge growth if the fall were not ruled
    // out first.
    EXPECT_EQ(ServerActivity::leak(project(150, start, history), settings, Now), std::nullopt); // memory fell
}

TEST(ProjectsReader, RuntimeFromTheProcessName)
{
    // Letter case and a version suffix do not matter, and a tool or server counts as the runtime
    // it belongs to. An unknown name gives no runtime.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        { "node", "node" }, { "Python3.11", "python" }, { "uvicorn", "python" }, { "beam.smp", "elixir" },
        { "gopls", "go" }, { "puma", "ruby" }, { "vim", std::nullopt },
    };
    for (const auto& [name, kind] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ProjectsReader::runtime(name), kind);
    }
}

} // namespace
} // namespace tarnel
