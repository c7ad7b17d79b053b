#include "projects/ProjectsReader.h"
#include "projects/ServerActivity.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

using namespace std::chrono_literals;

const Date Now = dateFromSecondsSince1970(2'000'000'000);

TEST(ServerActivity, BusyIsStrictlyAboveTheThresholds)
{
    EXPECT_FALSE(ServerActivity::isBusy(0.005, std::nullopt));
    EXPECT_TRUE(ServerActivity::isBusy(0.0051, std::nullopt));
    EXPECT_FALSE(ServerActivity::isBusy(0.001, std::pair { 256.0, 256.0 }));
    EXPECT_TRUE(ServerActivity::isBusy(0.001, std::pair { 300.0, 300.0 }));
}

TEST(ServerActivity, RecordsFollowTheProcessIdentity)
{
    ServerActivity activity;
    activity.recordActivity(10, 111, true, Now);
    activity.recordActivity(10, 111, false, Now + 5s);
    ASSERT_TRUE(activity.lastActive(10));
    EXPECT_EQ(activity.lastActive(10)->date, Now);
    activity.recordActivity(10, 222, false, Now + 10s); // the pid belongs to another process now
    EXPECT_FALSE(activity.lastActive(10));
    activity.recordActivity(11, 0, true, Now);
    activity.recordActivity(11, 0, false, Now + 1s);
    EXPECT_TRUE(activity.lastActive(11));

    activity.recordLifetime(12, Now - 400ms, 0.1, Now);
    EXPECT_DOUBLE_EQ(*activity.lifetimeCPU(12), 0.1);
    activity.prune({ 12 });
    EXPECT_FALSE(activity.lastActive(11));
    EXPECT_TRUE(activity.lifetimeCPU(12));
}

TEST(ServerActivity, HistoryHoldsTenMinutes)
{
    ServerActivity activity;
    std::vector<ServerSample> samples;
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
    auto facts = [](bool busy, bool listening, std::optional<Date> latest, std::optional<Date> start, bool quiet) {
        return ServerActivity::StatusFacts { busy, listening, latest, start, quiet };
    };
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
    EXPECT_EQ(ServerActivity::leak(project(1000, std::nullopt, {}), settings, Now),
        (ServerLeak { ServerLeak::Kind::large, 0, 600 }));
    const Date start = Now - 10min;
    const std::vector<ServerSample> history = { { start + 100s, 100, 0 }, { start + 180s, 200, 0 }, { start + 300s, 250, 0 } };
    EXPECT_EQ(ServerActivity::leak(project(300, start, history), settings, Now),
        (ServerLeak { ServerLeak::Kind::growing, 100, 420 }));
    EXPECT_EQ(ServerActivity::leak(project(299, start, history), settings, Now), std::nullopt);
    EXPECT_EQ(ServerActivity::leak(project(300, Now - 5min, { { Now - 5min + 180s, 100, 0 } }), settings, Now),
        std::nullopt); // the baseline is less than 240 s old
    EXPECT_EQ(ServerActivity::leak(project(300, std::nullopt, history), settings, Now), std::nullopt);
    EXPECT_EQ(ServerActivity::leak(project(150, start, history), settings, Now), std::nullopt); // memory fell
}

TEST(ProjectsReader, RuntimeFromTheProcessName)
{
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
