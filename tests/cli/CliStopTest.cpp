/*
 * Starts real child processes and checks that stopping and cleaning up report what happened to
 * them, not merely what was signalled. The fixture launches a shell process and wraps its pid and
 * start time in a Project, the shape the stop functions take. Two tests compare messages, counts
 * and survivors after a stop, and a third checks how targets are chosen and waited for. The final
 * test starts nothing and passes hand-built projects to the functions that pick cleanup
 * candidates.
 */
#include "CliRun.h"

#include "cli/ServerCommands.h"
#include "platform/ProcFs.h"
#include "projects/ServerStopCheck.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

namespace tarnel {
namespace {

using namespace std::chrono_literals;

// Processes the test starts as itself and kills at the end.
class CliStopTest : public ::testing::Test {
protected:
    ~CliStopTest() override
    {
        for (pid_t pid : m_started) {
            ::kill(pid, SIGKILL);
            test::waitChild(pid, 5s);
        }
    }

    // A server stand-in; `stubborn` ones ignore SIGTERM.
    Project start(const std::string& name, bool stubborn)
    {
        // An ignored signal is inherited, so the `sleep 1` under the stubborn shell ignores
        // SIGTERM too. The polite script uses exec, so the recorded pid is the sleep itself:
        // SIGTERM ends it and no child is left behind.
        const std::string script = stubborn ? "trap '' TERM; while :; do sleep 1; done" : "exec sleep 300";
        const pid_t pid = test::startProgram({ "/bin/sh", "-c", script }, "/", { { "PATH", "/usr/bin:/bin" } }, test::RunAs {});
        // Recorded before anything that follows can fail, so the destructor knows about the
        // process.
        m_started.push_back(pid);
        std::optional<PidStat> stat;
        // The shell execs or traps at once; its start time is fixed from the fork.
        for (int i = 0; i < 100 && !(stat = ProcFs().stat(pid)); ++i)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(100ms);
        Project project;
        project.name = name;
        ProjectProcess process;
        process.pid = pid;
        process.name = "sh";
        process.startTicks = stat ? stat->startTicks : 0;
        process.role = ProcessRole { ProcessRole::Category::server, "Dev server", "", "dev server" };
        // The process is its own server. The cleanup test below uses 0 for a process that belongs
        // to no server.
        process.server = pid;
        project.processes.push_back(process);
        return project;
    }

    static bool alive(const Project& project)
    {
        const auto& process = project.processes.front();
        return ServerControl::isSameLiveProcess(process.pid, process.startTicks);
    }

private:
    std::vector<pid_t> m_started;
};

TEST_F(CliStopTest, AStopThatLeavesTheServerRunningIsNotReportedAsDone)
{
    const Project stubborn = start("stubborn", true);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Waits the grace period (none here) plus one second.
    const int status = stopAndReport(stubborn, false, 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "");
    // Says what is still running, not that it stopped.
    EXPECT_EQ(err, "tarnel: stubborn is still running: sh (pid " + std::to_string(stubborn.processes.front().pid) + ").\n");

    // The same call with the same grace of 0 now succeeds, because this process ends on SIGTERM.
    const Project polite = start("polite", false);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(stopAndReport(polite, false, 0), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Stopped polite.\n");
    EXPECT_FALSE(alive(polite));
}

// Three projects take three ways through one cleanup: really stopped, refused with a message, and
// accepted without effect.
TEST_F(CliStopTest, CleanupCountsWhatReallyStoppedAndNamesEveryFailure)
{
    const Project polite = start("polite", false);
    const Project refused = start("refused", false);
    const Project stubborn = start("stubborn", true);
    // The callback takes the place of the real stop. A returned string is a refusal; nullopt only
    // says that no error came up, so the report still has to look at the process afterwards.
    const auto report = ServerControl::stopCandidates({ polite, refused, stubborn }, 0,
        [](const std::vector<ServerControl::ProcessRef>& refs, const std::string& name, bool force, double grace)
            -> std::optional<std::string> {
            if (name == "refused")
                return "refused belongs to Linux or another user, so it can't be quit from here.";
            if (name == "stubborn")
                return std::nullopt; // "signalled", but it stays
            return ServerControl::stop(refs, name, force, grace);
        });
    // Two callbacks returned nullopt, for polite and stubborn, yet only polite is gone and
    // counted. Its index 0 is its position in the list passed in.
    EXPECT_EQ(report.stopped, 1);
    EXPECT_EQ(report.stoppedIndexes, std::vector<std::size_t> { 0 });
    // Failures keep the input order. The refusal is passed on word for word, and the other message
    // lacks the "tarnel: " prefix and newline that stopAndReport prints.
    EXPECT_EQ(report.failures,
        (std::vector<std::string> { "refused belongs to Linux or another user, so it can't be quit from here.",
            "stubborn is still running: sh (pid " + std::to_string(stubborn.processes.front().pid) + ")." }));
    EXPECT_FALSE(alive(polite));
    // Its callback returned before sending any signal.
    EXPECT_TRUE(alive(refused));
    EXPECT_EQ(serverCount(1), "1 server");
    EXPECT_EQ(serverCount(2), "2 servers");
}

TEST_F(CliStopTest, WaitForExitEndsAtOnceWhenTheTargetsAreGone)
{
    const Project polite = start("polite", false);
    // Taken while the process still runs: targets are matched by start time, which can't be relied
    // on once the process has been killed.
    const auto targets = stopTargets(polite);
    ASSERT_EQ(targets.size(), 1u);
    ::kill(polite.processes.front().pid, SIGTERM);
    EXPECT_TRUE(waitForExit(targets, 30));
    // A process whose start time differs from the scan's is not a target at all.
    Project stale = start("stale", false);
    // One tick of difference is enough to make it another process, as when a pid was reused. The
    // real process is still killed by the destructor through its recorded pid.
    stale.processes.front().startTicks += 1;
    EXPECT_TRUE(stopTargets(stale).empty());
}

// No process is started here: the pids 5, 4 and 3 are plain numbers, and the flags set by hand
// decide the outcome.
TEST(CliCleanupTest, CandidatesAndReasons)
{
    auto make = [](const std::string& name, bool shellOnly) {
        Project p;
        p.name = name;
        ProjectProcess process;
        process.pid = 5;
        // A shell-only project gets server 0 although its role still says server, so the role
        // alone must not make it a candidate.
        process.isShell = shellOnly;
        process.server = shellOnly ? 0 : 5;
        process.role = ProcessRole { ProcessRole::Category::server, "Dev server", "", "dev server" };
        p.processes.push_back(process);
        return p;
    };
    Project orphan = make("orphan", false);
    orphan.orphan = OrphanReason::worktreeRemoved;
    // An orphan reason alone is not enough; this flag must be set too, as `kept` shows.
    orphan.orphanCleanup = true;
    Project kept = make("kept", false);
    kept.orphan = OrphanReason::folderDeleted; // orphan cleanup off
    Project idle = make("idle", false);
    idle.isIdleServer = true;
    Project database = make("db", false);
    database.isIdleServer = true;
    // Protection outweighs being idle.
    database.isProtected = true;
    Project shells = make("shells", true);
    shells.isIdleServer = true;
    // An editor, a REPL and an agent in a deleted folder are shown, never cleaned up.
    std::vector<Project> untouchable;
    for (auto [name, role] : std::vector<std::pair<std::string, std::optional<ProcessRole>>> {
             { "vim", std::nullopt },
             { "python3", ProcessRole { ProcessRole::Category::script, "Python interactive session", "", "script" } },
             { "claude", ProcessRole { ProcessRole::Category::agent, "Claude Code", "", "coding agent" } } }) {
        Project p = make(name, false);
        p.orphan = OrphanReason::folderDeleted;
        p.orphanCleanup = true;
        p.processes.front().name = name;
        p.processes.front().role = role;
        p.processes.front().server = 0; // what the scan makes of them
        untouchable.push_back(p);
    }
    // A server under the script that started it: both go, the agent above them stays.
    Project launched = make("launched", false);
    launched.orphan = OrphanReason::folderDeleted;
    launched.orphanCleanup = true;
    launched.processes.front().ppid = 4;
    launched.processes.front().startTicks = 50;
    ProjectProcess script;
    script.pid = 4;
    script.ppid = 3;
    script.name = "npm";
    script.startTicks = 40;
    script.role = ProcessRole { ProcessRole::Category::script, "npm script: dev", "", "script" };
    script.server = 4;
    // Server and script share server 4, which ties pid 5 to its parent 4. The agent, pid 3, is the
    // script's parent but carries no such mark, so the refs are 5 and 4, in the order of the
    // process list.
    launched.processes.front().server = 4;
    ProjectProcess agent;
    agent.pid = 3;
    agent.name = "claude";
    agent.startTicks = 30;
    agent.role = ProcessRole { ProcessRole::Category::agent, "Claude Code", "", "coding agent" };
    launched.processes.push_back(script);
    launched.processes.push_back(agent);
    EXPECT_EQ(ServerControl::serverRefs(launched),
        (std::vector<ServerControl::ProcessRef> { { 5, 50 }, { 4, 40 } }));
    EXPECT_TRUE(cleanupCandidates(untouchable).empty());

    // Five go in and two come out, in input order: `kept` lacks the cleanup flag, `database` is
    // protected and `shells` has no server.
    const auto candidates = cleanupCandidates({ orphan, kept, idle, database, shells });
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].name, "orphan");
    EXPECT_EQ(cleanupReason(candidates[0]), "worktree removed");
    EXPECT_EQ(candidates[1].name, "idle");
    EXPECT_EQ(cleanupReason(candidates[1]), "idle");
    EXPECT_EQ(cleanupReason(kept), "");
}

} // namespace
} // namespace tarnel
