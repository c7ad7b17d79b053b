// The history file survives the recording process being killed at any moment:
// it opens, passes SQLite's integrity check, and lacks at most the minute that
// was still being averaged. The writer is this test program itself, started
// again with an environment variable that makes it record until it is killed.
#include "sampling/HistoryStore.h"

#include "HistoryTestSupport.h"
#include "model/Insight.h"
#include "model/Metric.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

extern char** environ;

namespace tarnel {
namespace {

constexpr const char* DatabaseVariable = "TARNEL_TEST_HISTORY_WRITER_DB";
constexpr const char* StartVariable = "TARNEL_TEST_HISTORY_WRITER_START";
constexpr int ReportFd = 3;
constexpr int64_t Step = 5; // simulated seconds between samples

// Every sample of a minute carries the same processor share, so a written
// minute has exactly this average.
double expectedCPU(int64_t minute) { return double((minute / 60) % 97) / 100.0; }

// The child: records samples as fast as it can, with apps, insights and
// queries that write partial minutes and buckets, and reports the time of
// each sample it finished recording.
[[noreturn]] void recordUntilKilled(const char* database, int64_t start)
{
    auto simulated = std::make_shared<double>(double(start));
    HistoryStore::Options options;
    options.path = database;
    options.clock = [simulated] { return *simulated; };
    HistoryStore store(options);
    for (int64_t i = 0;; ++i) {
        const int64_t t = start + Step * i;
        *simulated = double(t);
        Snapshot snapshot;
        snapshot.date = test::at(double(t));
        snapshot.cpu.user = expectedCPU(t / 60 * 60);
        snapshot.apps = { test::app("editor", 1.5, 1 << 30), test::app("browser", 0.5, 1 << 29),
            test::app("tool" + std::to_string(i % 7), 0.1) };
        store.record(snapshot, double(Step), i % 3 == 2);
        if (i % 41 == 0)
            store.topApps(Metric::cpu, test::at(double(t - 3600)), test::at(double(t)), 10);
        if (i % 53 == 0)
            store.systemSeries(HistoryStore::Column::cpu, test::at(double(t - 3600)), test::at(double(t)), 60);
        if (i % 97 == 0) {
            Insight insight;
            insight.id = Uuid::random();
            insight.date = snapshot.date;
            insight.kind = Insight::Kind::stuck;
            insight.appID = "editor";
            insight.appName = "Editor";
            insight.title = "Editor is stuck";
            insight.detail = "One core, flat out.";
            store.saveInsight(insight);
        }
        if (write(ReportFd, &t, sizeof t) != ssize_t(sizeof t))
            _exit(3);
    }
}

const bool RunsAsWriter = [] {
    if (const char* database = std::getenv(DatabaseVariable))
        recordUntilKilled(database, std::atoll(std::getenv(StartVariable)));
    return false;
}();

struct Round {
    int64_t lastReported = 0; // 0: nothing was reported
    int status = 0;
};

Round runWriter(const std::filesystem::path& database, int64_t start, std::chrono::milliseconds killAfter)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    // Built in place: GCC 12 warns wrongly on a temporary's concatenation here.
    std::string databaseEntry(DatabaseVariable);
    databaseEntry += '=';
    databaseEntry += database.string();
    environment.push_back(std::move(databaseEntry));
    std::string startEntry(StartVariable);
    startEntry += '=';
    startEntry += std::to_string(start);
    environment.push_back(std::move(startEntry));
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=None";
    char* argv[] = { self.data(), filter.data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], ReportFd);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return {};
    }

    Round round;
    std::string pending;
    auto readReports = [&](int timeoutMs) {
        pollfd fd { pipeFds[0], POLLIN, 0 };
        if (poll(&fd, 1, timeoutMs) <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0)
            return false;
        pending.append(buffer, std::size_t(got));
        const std::size_t whole = pending.size() / sizeof(int64_t) * sizeof(int64_t);
        if (whole > 0) {
            std::memcpy(&round.lastReported, pending.data() + whole - sizeof(int64_t), sizeof(int64_t));
            pending.erase(0, whole);
        }
        return true;
    };
    // Wait for the first report, then kill at the chosen moment.
    const auto firstDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (round.lastReported == 0 && std::chrono::steady_clock::now() < firstDeadline)
        readReports(100);
    const auto killAt = std::chrono::steady_clock::now() + killAfter;
    while (std::chrono::steady_clock::now() < killAt) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(killAt - std::chrono::steady_clock::now());
        readReports(int(std::max<int64_t>(left.count(), 1)));
    }
    kill(pid, SIGKILL);
    while (readReports(1000)) {
    }
    close(pipeFds[0]);
    waitpid(pid, &round.status, 0);
    return round;
}

TEST(HistoryCrashTest, AKilledWriterLosesAtMostTheMinuteInProgress)
{
    test::TempDir dir;
    const auto database = dir / "History.sqlite";
    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killAfterMs(1, 400);

    int64_t start = test::T0;
    for (int roundIndex = 0; roundIndex < 5; ++roundIndex) {
        const auto killAfter = std::chrono::milliseconds(killAfterMs(random));
        SCOPED_TRACE("round " + std::to_string(roundIndex) + ", killed after " + std::to_string(killAfter.count()) + " ms");
        const Round round = runWriter(database, start, killAfter);
        ASSERT_TRUE(WIFSIGNALED(round.status) && WTERMSIG(round.status) == SIGKILL) << round.status;
        ASSERT_GT(round.lastReported, 0);

        const auto check = test::rawQuery(database, "PRAGMA integrity_check");
        ASSERT_EQ(check.size(), 1u);
        EXPECT_EQ(check[0][0], SqlValue(std::string("ok")));

        // Every minute before the one in progress is there, whole.
        const int64_t firstMinute = start / 60 * 60;
        const int64_t openMinute = round.lastReported / 60 * 60;
        const auto rows = test::rawQuery(database, "SELECT ts, cpu FROM system WHERE ts >= ? ORDER BY ts", { firstMinute });
        ASSERT_GE(int64_t(rows.size()), (openMinute - firstMinute) / 60);
        for (int64_t i = 0; i < (openMinute - firstMinute) / 60; ++i) {
            const int64_t minute = firstMinute + 60 * i;
            ASSERT_EQ(rows[std::size_t(i)][0], SqlValue(minute));
            ASSERT_NEAR(sqlDouble(rows[std::size_t(i)][1]).value_or(-1), expectedCPU(minute), 1e-12) << minute;
        }
        // Nothing is stamped after what the writer could have reached.
        if (!rows.empty()) {
            EXPECT_LE(sqlInteger(rows.back()[0]).value_or(0), openMinute + 60);
        }

        // The store opens the file again and reads it.
        HistoryStore store(test::storeOptions(database, test::ManualClock {}));
        ASSERT_TRUE(store.isConnected());
        EXPECT_EQ(store.query("SELECT COUNT(*) FROM apps").size(), 1u);

        start = (openMinute / 900 + 4) * 900;
    }
}

} // namespace
} // namespace tarnel
