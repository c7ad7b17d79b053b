#include "ProcessRows.h"

#include "platform/ProcFiles.h"
#include "platform/ProcFs.h"
#include "platform/ProcessArguments.h"
#include "platform/ProcessSignal.h"
#include "projects/CommandLine.h"
#include "projects/ServerControl.h"
#include "projects/ServerRestart.h"

#include "support/LoopbackPort.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace tarnel {
namespace {

using namespace std::chrono_literals;

ServerControl::ProcessRef refOf(pid_t pid)
{
    auto stat = ProcFs().stat(pid);
    return { pid, stat ? stat->startTicks : 0 };
}

// A process's argument area is empty for a moment while it starts a new program.
void waitForArguments(pid_t pid, std::size_t count)
{
    for (int i = 0; i < 400; ++i) {
        auto arguments = processArguments(pid);
        if (arguments && arguments->arguments.size() == count)
            return;
        std::this_thread::sleep_for(25ms);
    }
}

// A project at the folder whose one server is the process.
Project projectOf(const std::filesystem::path& folder, pid_t pid, const std::string& name)
{
    Project project;
    project.path = folder.string();
    project.name = folder.filename().string();
    ProjectProcess process;
    process.pid = pid;
    process.name = name;
    process.startTicks = refOf(pid).startTicks;
    process.server = pid;
    project.processes = { process };
    return project;
}

TEST(ServerControl, DescendantsWalkTheParentMap)
{
    const std::map<pid_t, pid_t> parents = { { 10, 1 }, { 11, 10 }, { 12, 11 }, { 13, 10 }, { 20, 1 }, { 21, 20 } };
    EXPECT_EQ(ServerControl::descendants({ 10 }, parents), (std::set<pid_t> { 11, 12, 13 }));
    EXPECT_EQ(ServerControl::descendants({ 10, 11 }, parents), (std::set<pid_t> { 12, 13 }));
    EXPECT_TRUE(ServerControl::descendants({ 99 }, parents).empty());
}

TEST(ServerControl, ADescendantInAnotherSessionIsNotPartOfTheServer)
{
    if (::access("/usr/bin/setsid", X_OK) != 0)
        GTEST_SKIP() << "setsid is not installed";
    test::TempDir dir;
    // The server starts a helper of its own and one that detaches into a session
    // of its own, as a browser that xdg-open starts does.
    test::ChildProcess server({ "/bin/sh", "-c", "sleep 300 & /usr/bin/setsid sleep 301 & wait" }, dir.path());
    // Both helpers are counted once they run their own programs: until then a
    // forked shell has the server's arguments, and the detaching one has not yet
    // left the server's session.
    auto lastArgument = [](pid_t pid) {
        auto arguments = processArguments(pid);
        return arguments && !arguments->arguments.empty() ? arguments->arguments.back() : std::string();
    };
    const auto table = [&] {
        for (int i = 0; i < 400; ++i) {
            auto read = ServerControl::processTable();
            std::set<std::string> running;
            bool detachedAlone = false;
            for (pid_t pid : ServerControl::descendants({ server.pid() }, read)) {
                const std::string last = lastArgument(pid);
                running.insert(last);
                if (last == "301")
                    detachedAlone = read.at(pid).session == pid;
            }
            if (running == std::set<std::string> { "300", "301" } && detachedAlone)
                return read;
            std::this_thread::sleep_for(25ms);
        }
        return ServerControl::ProcessTable {};
    }();
    const auto below = ServerControl::descendants({ server.pid() }, table);
    ASSERT_EQ(below.size(), 2u);
    const auto map = ServerControl::targets({ refOf(server.pid()) });
    ASSERT_EQ(map.size(), 2u) << "the server and its own helper";
    EXPECT_TRUE(map.contains(server.pid()));
    for (pid_t pid : below) {
        const auto arguments = processArguments(pid);
        ASSERT_TRUE(arguments);
        ASSERT_FALSE(arguments->arguments.empty());
        const bool detached = arguments->arguments.back() == "301";
        EXPECT_EQ(map.contains(pid), !detached) << arguments->arguments.back();
        // Each entry's start time is the one of the same read as its parent.
        EXPECT_EQ(table.at(pid).startTicks, refOf(pid).startTicks);
    }
    for (pid_t pid : below)
        ::kill(pid, SIGKILL);
}

TEST(ServerControl, TargetsSkipThisProgramInitAndChangedStartTimes)
{
    test::TempDir dir;
    test::ChildProcess child({ "/bin/sleep", "30" }, dir.path());
    const auto self = refOf(::getpid());
    auto map = ServerControl::targets({ { 0, 1 }, { 1, refOf(1).startTicks }, self, refOf(child.pid()) });
    EXPECT_EQ(map, (ServerControl::TargetMap { { child.pid(), refOf(child.pid()).startTicks } }));
    EXPECT_TRUE(ServerControl::targets({ { child.pid(), refOf(child.pid()).startTicks + 1 } }).empty());
    EXPECT_TRUE(ServerControl::targets({ { child.pid(), 0 } }).empty());
}

TEST(ServerControl, StopReportsWhatHappened)
{
    test::TempDir dir;
    test::ChildProcess first({ "/bin/sleep", "30" }, dir.path());
    test::ChildProcess second({ "/bin/sleep", "30" }, dir.path());
    const auto a = refOf(first.pid());
    const auto b = refOf(second.pid());
    std::mutex mutex;
    std::vector<std::pair<pid_t, int>> sent;
    auto refusing = [&](pid_t refused) {
        return [&, refused](pid_t pid, uint64_t startTicks, int signal) {
            std::lock_guard lock(mutex);
            sent.emplace_back(pid, signal);
            return pid == refused || refused == 0 ? EPERM : signalProcess(pid, startTicks, signal);
        };
    };
    // Every given process refused: the system's reason.
    EXPECT_EQ(ServerControl::stop({ a, b }, "shop", true, 3, refusing(0)),
        "shop belongs to Linux or another user, so it can't be quit from here.");
    // One of two refused: reported, not counted as a clean stop.
    auto partial = ServerControl::stop({ a, b }, "shop", true, 3, refusing(a.pid));
    ASSERT_TRUE(partial);
    EXPECT_NE(partial->find("1 of 2"), std::string::npos) << *partial;
    EXPECT_TRUE(second.waitForExit(10s));
    // Processes that are gone already are not failures.
    EXPECT_EQ(ServerControl::stop({ b }, "shop", false, 1), std::nullopt);
    // A polite stop sends SIGTERM now and SIGKILL to survivors after the grace period.
    // The later pass runs on a thread of its own that may outlive this test, so the
    // signaller owns what it records into.
    struct Record {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::pair<pid_t, int>> sent;
    };
    auto record = std::make_shared<Record>();
    EXPECT_EQ(ServerControl::stop({ a }, "shop", false, 1, [record](pid_t pid, uint64_t, int signal) {
        std::lock_guard lock(record->mutex);
        record->sent.emplace_back(pid, signal);
        record->changed.notify_all();
        return 0;
    }), std::nullopt);
    std::unique_lock lock(record->mutex);
    record->changed.wait_for(lock, 60s, [&] { return record->sent.size() >= 2; });
    EXPECT_EQ(record->sent, (std::vector<std::pair<pid_t, int>> { { a.pid, SIGTERM }, { a.pid, SIGKILL } }));
}

// Whether a port is served is read from the socket table: a check never
// connects, so it can neither wake a server nor, on a closed loopback port of
// the ephemeral range, connect to itself and take the port.
TEST(ServerControl, APortIsCheckedWithoutConnectingToIt)
{
    for (int family : { AF_INET, AF_INET6 }) {
        SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6 only");
        int port = 0;
        const int fd = test::listenOnLoopback(family, port);
        if (fd < 0)
            continue; // no IPv6 on this machine
        for (int look = 0; look < 50; ++look)
            ASSERT_TRUE(ServerControl::portListening(port));
        EXPECT_TRUE(ServerControl::portServedBy(port, ::getpid()));
        // Nothing is waiting in the queue: no look knocked on the door.
        EXPECT_LT(::accept(fd, nullptr, nullptr), 0);
        EXPECT_EQ(errno, EAGAIN);
        ::close(fd);
        EXPECT_FALSE(ServerControl::portListening(port));
        EXPECT_FALSE(ServerControl::portServedBy(port, ::getpid()));
    }
    // A closed port in the ephemeral range, looked at many times, is still free.
    int closed = 0;
    const int fd = test::listenOnLoopback(AF_INET, closed);
    ASSERT_GE(fd, 0);
    ::close(fd);
    for (int look = 0; look < 3000; ++look)
        ASSERT_FALSE(ServerControl::portListening(closed));
    EXPECT_TRUE(test::loopbackPortIsFree(closed)) << "a look left a socket on port " << closed;
    EXPECT_FALSE(ServerControl::portListening(0));
    EXPECT_FALSE(ServerControl::portListening(70000));
}

TEST(ServerControl, LaunchRefusesTitlesAndMissingFolders)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir / "app");
    // A process that rewrote its title: its argument area is one word with blanks.
    if (::access("/usr/bin/perl", X_OK) != 0)
        GTEST_SKIP() << "perl is not installed";
    test::ChildProcess titled({ "/usr/bin/perl", "-e", "$0 = 'dev server (worker)'; sleep 30" }, dir / "app");
    waitForArguments(titled.pid(), 1);
    Project project = projectOf(dir / "app", titled.pid(), "perl");
    EXPECT_EQ(ServerControl::launch(project).error,
        (ServerControl::RestartError { ServerControl::RestartError::Kind::unreadable, "perl" }));
    EXPECT_TRUE(ProcFs().stat(titled.pid())) << "refused for its title, not because it had gone";

    test::ChildProcess plain({ "/bin/sleep", "30" }, dir / "app");
    waitForArguments(plain.pid(), 2);
    project = projectOf(dir / "app", plain.pid(), "sleep");
    auto launched = ServerControl::launch(project);
    ASSERT_FALSE(launched.error);
    EXPECT_EQ(launched.launches[0].command, "/bin/sleep 30");
    std::filesystem::remove_all(dir / "app");
    EXPECT_EQ(ServerControl::launch(project).error,
        (ServerControl::RestartError { ServerControl::RestartError::Kind::gone, "app" }));
}

// A script that went into a subfolder names itself by a path relative to the folder it
// started in: from where it is now it could not be started again, so it is not stopped.
TEST(ServerControl, LaunchRefusesAScriptThatLeftItsFolder)
{
    test::TempDir dir;
    const auto top = dir.path() / "repo";
    std::filesystem::create_directories(top / "backend");
    // It waits on a pipe of its own rather than on a `sleep` that would outlive it.
    ASSERT_EQ(::mkfifo((top / "hold").c_str(), 0600), 0);
    dir.write("repo/scripts/dev.sh", "cd backend\nread -t 30 line <> ../hold\n:\n");
    test::ChildProcess script({ "/bin/bash", "scripts/dev.sh" }, top);
    waitForArguments(script.pid(), 2);
    for (int i = 0; i < 400 && workingDirectory(script.pid()) != (top / "backend").string(); ++i)
        std::this_thread::sleep_for(25ms);
    ASSERT_EQ(workingDirectory(script.pid()), (top / "backend").string());

    const Project project = projectOf(top, script.pid(), "bash");
    EXPECT_EQ(ServerControl::launch(project).error,
        (ServerControl::RestartError { ServerControl::RestartError::Kind::unreadable, "bash" }));
    EXPECT_TRUE(ProcFs().stat(script.pid())) << "nothing is stopped for a launch that is refused";

    // Where the path still leads to it, it is started again from there.
    dir.write("repo/backend/scripts/dev.sh", "sleep 30\n");
    auto launched = ServerControl::launch(project);
    ASSERT_FALSE(launched.error);
    EXPECT_EQ(launched.launches[0].directory, (top / "backend").string());
    EXPECT_EQ(launched.launches[0].command, "/bin/bash scripts/dev.sh");
}

TEST(ServerControl, LogFilesAreNamedSafely)
{
    test::TempDir dir;
    Project project;
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "my app!", "my-app--3000.log" }, { "api_v2", "api_v2-3000.log" }, { "café", "café-3000.log" },
        // Without a folder the name stands in for it, and only its last part names the file.
        { "../x", "x-3000.log" },
    };
    for (const auto& [name, file] : cases) {
        SCOPED_TRACE(name);
        project.name = name;
        EXPECT_EQ(ServerControl::logFile(project, "3000", dir / "logs"), (dir / "logs" / file).string());
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "logs"));
}

} // namespace
} // namespace tarnel
