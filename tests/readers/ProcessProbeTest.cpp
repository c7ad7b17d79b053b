/*
 * Runs the built tarnel-probe as a child process and checks its JSON against processes whose owner
 * and pid the tests know. runProbe() collects the output through a pipe, if asked under another
 * user id, and UserSleeper supplies a program owned by an ordinary user. Both tests need root to
 * switch users and skip themselves otherwise. Rows are found by pid, since the probe lists the
 * rest of the machine too.
 */
#include "platform/UserIdRange.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace tarnel {
namespace {

// The usual id of the user nobody on Linux, used here as the group id as well.
constexpr uid_t Nobody = 65534;

const std::string Probe = std::string(TARNEL_BINARY_DIR) + "/tests/tarnel-probe";

// Runs the probe, as another user when `uid` is given, and parses its JSON.
nlohmann::json runProbe(const std::vector<std::string>& args, std::optional<uid_t> uid = std::nullopt)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        // The group goes first: once setuid has given up root, setgid would be refused. A failure
        // exits with 2, which the parent turns into a null result.
        if (uid && (::setgid(*uid) != 0 || ::setuid(*uid) != 0))
            ::_exit(2);
        std::vector<char*> argv { const_cast<char*>(Probe.c_str()) };
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(Probe.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[65536];
    // The output is read to its end before waiting for the child. The other way round, a probe
    // that writes more than the pipe holds would block, and both sides would wait forever. The end
    // is only seen because the parent closed its own write end above.
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, size_t(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A failed run gives null and unreadable output a discarded value; neither is an object, so
    // the callers' is_object() assertion catches both.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return nlohmann::json::parse(out, nullptr, false);
}

// A sleeping child of this test, run as the first id login.defs gives people:
// a person's program, so a tool.
class UserSleeper {
public:
    UserSleeper()
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            if (::setgid(m_uid) != 0 || ::setuid(m_uid) != 0)
                ::_exit(2);
            ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Wait until the child runs sleep under its new owner.
        for (int i = 0; i < 200; ++i) {
            char link[64];
            std::snprintf(link, sizeof link, "/proc/%d/exe", m_pid);
            // readlink adds no terminator, so the buffer starts zeroed and its last byte is kept
            // out of reach.
            char target[256] = {};
            // Until exec the link still names this test's own program. The wait ends after about 2
            // s (200 rounds of 10 ms) even if sleep never shows up.
            if (::readlink(link, target, sizeof target - 1) > 0 && std::string(target).ends_with("/sleep"))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~UserSleeper()
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    pid_t pid() const { return m_pid; }
    uid_t uid() const { return m_uid; }

private:
    // Set before the constructor's body runs, so the forked child already has the id it switches
    // to.
    uid_t m_uid = readUserIdRange().first;
    pid_t m_pid = -1;
};

TEST(ProcessProbe, ListsRealProcessesWithTheirAppsAndGroupsThem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a child as another user";
    // Has to live through both probe runs below, as the second looks for the same pid among the
    // grouped apps.
    UserSleeper sleeper;
    auto processes = runProbe({ "processes", "--interval", "0.2" });
    ASSERT_TRUE(processes.is_object());
    bool seenSelf = false;
    bool seenSleeper = false;
    for (const auto& row : processes["processes"]) {
        // This test runs as root here, so its own row serves as the example of a system process.
        if (row["pid"] == ::getpid()) {
            seenSelf = true;
            EXPECT_EQ(row["app"]["kind"], "system") << "root's processes belong to the system";
        }
        if (row["pid"] == sleeper.pid()) {
            seenSleeper = true;
            EXPECT_EQ(row["name"], "sleep");
            EXPECT_EQ(row["uid"], sleeper.uid());
            EXPECT_EQ(row["app"]["kind"], "tool");
            EXPECT_TRUE(row["app"]["id"].get<std::string>().ends_with("/sleep"));
            EXPECT_EQ(row["component"], "Helpers");
            EXPECT_GT(row["memory"], 0);
        }
    }
    EXPECT_TRUE(seenSelf);
    EXPECT_TRUE(seenSleeper);

    auto apps = runProbe({ "apps", "--interval", "0" });
    ASSERT_TRUE(apps.is_object());
    bool grouped = false;
    for (const auto& app : apps["apps"]) {
        for (const auto& pid : app["processes"])
            if (pid == sleeper.pid()) {
                grouped = true;
                EXPECT_EQ(app["identity"]["kind"], "tool");
            }
    }
    EXPECT_TRUE(grouped);
}

TEST(ProcessProbe, AnotherUsersProcessesAreLimitedButMeasured)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the probe as another user";
    // Only the probe becomes nobody; this test stays root, so its own pid is a process the probe
    // may not look into fully.
    auto out = runProbe({ "processes", "--interval", "0" }, Nobody);
    ASSERT_TRUE(out.is_object());
    EXPECT_GT(out["limited"], 0);
    bool seen = false;
    for (const auto& row : out["processes"]) {
        if (row["pid"] != ::getpid())
            continue;
        seen = true;
        EXPECT_TRUE(row["limited"]) << "root's io and exe are closed to nobody";
        EXPECT_GT(row["memory"], 0) << "memory still comes from stat";
        // Traffic that cannot be read shows as 0, with the row's limited flag telling it from a
        // true 0.
        EXPECT_EQ(row["diskRead"], 0);
    }
    EXPECT_TRUE(seen);
}

} // namespace
} // namespace tarnel
