/*
 * Runs quitApp against real child processes and reads the result from how those children ended.
 * Children spawns the sleeps, keeps their pids and remembers the start ticks seen at spawn;
 * quitApp gets these as a lookup, so it can tell the sampled process from a later one with the
 * same pid. Each AppUsage is built by hand from such pids. The last test needs root, because it
 * has to run the quitter under another user id.
 */
#include "readers/AppQuit.h"

#include "platform/ProcFs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <map>

#include <sys/wait.h>
#include <unistd.h>

namespace tarnel {
namespace {

// Children that this test spawned and alone may signal; reaped on the way out.
class Children {
public:
    // Runs after a failed ASSERT too, so no sleep outlives its test. The wait after the kill keeps
    // the dead child from staying behind as a zombie.
    ~Children()
    {
        for (pid_t pid : m_pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t spawn()
    {
        pid_t pid = ::fork();
        // execl returns only when it fails; _exit then ends the copy without running the
        // destructors and exit handlers it inherited from the test.
        if (pid == 0) {
            ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        m_pids.push_back(pid);
        // The start time is set by the fork and kept across execl, so it makes no difference
        // whether sleep is already running when it is read.
        m_starts[pid] = ProcFs().stat(pid).value_or(PidStat {}).startTicks;
        return pid;
    }
    // How the child ended (its signal), or 0 while it runs.
    int endedBy(pid_t pid)
    {
        int status = 0;
        // Without WNOHANG this blocks until the child has ended, so a test can call it straight
        // after a signal. An exit without a signal comes back as -1.
        if (::waitpid(pid, &status, 0) != pid)
            return 0;
        // The pid is free for reuse once reaped, so it must leave the list the destructor kills.
        // Its start ticks stay in m_starts, which the test of a vanished process relies on.
        std::erase(m_pids, pid);
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }
    bool running(pid_t pid)
    {
        int status = 0;
        // With WNOHANG, 0 means the child exists and has not ended; an ended child gives its pid
        // and an error gives -1.
        return ::waitpid(pid, &status, WNOHANG) == 0;
    }
    SampledStartTicks starts()
    {
        // The lookup holds a pointer to this object and must not outlive it. A pid that was not
        // spawned here gives no start time.
        return [this](int32_t pid) -> std::optional<uint64_t> {
            auto found = m_starts.find(pid);
            return found == m_starts.end() ? std::nullopt : std::optional<uint64_t>(found->second);
        };
    }
    std::map<pid_t, uint64_t> m_starts;

private:
    std::vector<pid_t> m_pids;
};

AppUsage appOf(const std::vector<pid_t>& pids, AppIdentity::Kind kind = AppIdentity::Kind::tool)
{
    AppUsage app;
    app.identity = AppIdentity { "tool:/bin/sleep", "sleep", std::nullopt, std::nullopt, kind };
    for (pid_t pid : pids) {
        ProcessUsage process;
        process.pid = pid;
        app.add(process);
    }
    return app;
}

TEST(AppQuit, QuitsTheMainProcessPolitelyAndEverythingByForce)
{
    Children children;
    pid_t main = children.spawn();
    pid_t helper = children.spawn();
    AppUsage app = appOf({ main, helper });
    app.mainPID = main;
    // Without force only mainPID is signalled, with SIGTERM. The helper is checked after main has
    // been reaped, when the call is long over.
    EXPECT_EQ(quitApp(app, false, children.starts()), std::nullopt);
    EXPECT_EQ(children.endedBy(main), SIGTERM);
    EXPECT_TRUE(children.running(helper)) << "the helpers are left to end with the app";

    pid_t second = children.spawn();
    // The helper survived the first half and is used again here, to show that force reaches
    // processes other than the main one.
    AppUsage forced = appOf({ second, helper });
    forced.mainPID = second;
    EXPECT_EQ(quitApp(forced, true, children.starts()), std::nullopt);
    EXPECT_EQ(children.endedBy(second), SIGKILL);
    EXPECT_EQ(children.endedBy(helper), SIGKILL);
}

TEST(AppQuit, NeverHitsAPidWhoseStartTimeChanged)
{
    Children children;
    pid_t pid = children.spawn();
    auto starts = children.starts();
    // One tick more than the recorded start makes the running child look like a newcomer that took
    // over the pid.
    SampledStartTicks stale = [&](int32_t p) -> std::optional<uint64_t> { return *starts(p) + 1; };
    // Force does not override the check: the mismatch is reported like a process that has gone,
    // and no signal is sent.
    EXPECT_EQ(quitApp(appOf({ pid }), true, stale), "sleep has already quit.");
    EXPECT_TRUE(children.running(pid));
}

TEST(AppQuit, ReportsWhatCouldNotBeQuit)
{
    Children children;
    // The system kind gets its own refusal. Pid 1 is not among the children, so the lookup has no
    // start time for it either.
    EXPECT_EQ(quitApp(appOf({ 1 }, AppIdentity::Kind::system), true, children.starts()),
        "Linux processes can't be quit from here.");
    pid_t gone = children.spawn();
    ::kill(gone, SIGKILL);
    // Called for the reaping, not the result: a killed but unreaped child is a zombie that still
    // holds its pid.
    children.endedBy(gone);
    EXPECT_EQ(quitApp(appOf({ gone }), false, children.starts()), "sleep has already quit.");

    // One process quits and one is gone: that is a quit.
    pid_t alive = children.spawn();
    // No mainPID is set here, so each listed process is tried, and the one that is gone does not
    // hide the success of the other.
    EXPECT_EQ(quitApp(appOf({ gone, alive }), false, children.starts()), std::nullopt);
    EXPECT_EQ(children.endedBy(alive), SIGTERM);

    // EPERM has a sentence of its own, while other errors such as EIO are shown with the system's
    // error text in brackets.
    EXPECT_EQ(quitFailureMessage(EPERM, "Editor"),
        "Editor belongs to Linux or another user, so it can't be quit from here.");
    EXPECT_EQ(quitFailureMessage(EIO, "Editor"), "Editor couldn't be quit (Input/output error).");
}

TEST(AppQuit, ReportsAPartialFailureInsteadOfSuccess)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a quitter as another user";
    Children children;
    pid_t root = children.spawn();
    // An unprivileged quitter may signal its own child but not root's.
    int pipeFds[2];
    // Expectations that fail in a forked process never reach the parent's test result, so the
    // quitter sends its findings back as text.
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t quitter = ::fork();
    if (quitter == 0) {
        ::close(pipeFds[0]);
        // The group has to change first, because after setuid the process no longer has the right
        // to do it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        // Forked after the change of user, so this sleep belongs to the quitter and may be
        // signalled by it.
        pid_t own = ::fork();
        if (own == 0) {
            ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The fork copied m_starts, so root's child is known here; the quitter's own sleep is not
        // in it and has its start time read separately.
        auto rootStarts = children.starts();
        uint64_t ownStart = ProcFs().stat(own).value_or(PidStat {}).startTicks;
        SampledStartTicks starts = [&](int32_t pid) { return pid == own ? std::optional(ownStart) : rootStarts(pid); };
        auto message = quitApp(appOf({ root, own }), false, starts);
        int status = 0;
        ::waitpid(own, &status, 0);
        std::string text = message.value_or("") + (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM ? "|own quit" : "");
        // The _exit that follows skips the destructor of the copied Children, whose sleep belongs
        // to the parent.
        [[maybe_unused]] auto written = ::write(pipeFds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    char buffer[512] = {};
    // The parent closed its own write end first; with that still open, a quitter that left without
    // writing would keep this read waiting forever.
    ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer - 1);
    ::close(pipeFds[0]);
    ::waitpid(quitter, nullptr, 0);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(buffer), "Some of sleep's processes couldn't be quit (Operation not permitted).|own quit");
    EXPECT_TRUE(children.running(root));
}

} // namespace
} // namespace tarnel
