#include "ProcessRows.h"

#include "base/AtomicFile.h"
#include "base/MainThread.h"
#include "platform/ProcFs.h"
#include "platform/ProcessSignal.h"
#include "projects/AgentSessions.h"
#include "projects/ProjectsReader.h"
#include "projects/ServerObservations.h"
#include "projects/ServerRestart.h"

#include "support/FolderMover.h"
#include "support/LoginShellHome.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {
namespace {

using namespace std::chrono_literals;

// A project folder owned by the test, with a small server it starts itself on a
// loopback port; the server has a child of its own.
class LiveProjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        python = test::systemPython();
        if (python.empty())
            GTEST_SKIP() << "python3 is not installed";
        // A name of its own: test programs running side by side each have a shop,
        // and two projects of one name would be shown by longer names.
        shop = "shop" + std::to_string(::getpid());
        project = dir.path() / "home" / "work" / shop;
        dir.write("home/work/" + shop + "/package.json",
            R"({"name": "shop", "scripts": {"dev": "node server.js"}, "dependencies": {"express": "4"}})");
        dir.write("home/work/" + shop + "/.git/HEAD", "ref: refs/heads/feature/cart-page\n");
        std::filesystem::create_directories(dir.path() / "home" / "elsewhere");
        port = test::freeLoopbackPort();
        ::setenv("XDG_STATE_HOME", (dir.path() / "state").c_str(), 1);
        // A relaunch runs the command in a login shell: it reads this home's empty profile.
        shellHome.emplace(dir.path() / "home");
    }

    std::unique_ptr<test::ChildProcess> startServer()
    {
        const std::string script = "sleep 300 & exec " + python + " -m http.server " + std::to_string(port)
            + " --bind 127.0.0.1";
        return std::make_unique<test::ChildProcess>(std::vector<std::string> { "/bin/sh", "-c", script }, project);
    }

    ProjectsReader makeReader()
    {
        ProjectsReader::Environment environment;
        environment.home = (dir.path() / "home").string();
        environment.uid = ::getuid();
        environment.selfPid = ::getpid();
        environment.excludedFolders = { "/proc", "/usr", "/bin", "/sbin", "/etc" };
        environment.agents = &agents;
        return ProjectsReader(environment);
    }

    // Scans until the project listens on the port and, for a server this test
    // started, its child has become "sleep" (the server needs a moment to bind, the
    // child to exec).
    std::optional<Project> scanForServer(ProjectsReader& reader, bool withChild = true,
        std::chrono::milliseconds timeout = 60s)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        lastSeen = "nothing in the project folder";
        do {
            for (auto& found : reader.scan(test::processRows(), {}, ProjectSettings {})) {
                if (found.path == project.string()) {
                    lastSeen.clear();
                    for (const auto& process : found.processes) {
                        lastSeen += std::to_string(process.pid) + " " + process.name + " ports";
                        for (auto p : process.ports)
                            lastSeen += " " + std::to_string(p);
                        lastSeen += "; ";
                    }
                    auto ports = found.ports();
                    const bool child = std::any_of(found.processes.begin(), found.processes.end(),
                        [](const ProjectProcess& p) { return p.name == "sleep"; });
                    if ((child || !withChild) && std::find(ports.begin(), ports.end(), port) != ports.end()) {
                        for (const auto& process : found.processes)
                            spawned.push_back({ process.pid, process.startTicks });
                        return found;
                    }
                }
            }
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < until);
        return std::nullopt;
    }

    // Everything the scans found in the test's project was started by the test
    // (the servers, their children, relaunched servers): end what is left.
    void TearDown() override
    {
        for (const auto& process : spawned)
            signalProcess(process.pid, process.startTicks, SIGKILL);
        if (project.empty())
            return;
        // Whatever still works in the project folder (a relaunched server when a test
        // failed early, a server's child) was started by this test too.
        auto reader = makeReader();
        for (const auto& found : reader.scan(test::processRows(), {}, ProjectSettings {})) {
            if (found.path != project.string())
                continue;
            for (const auto& process : found.processes)
                signalProcess(process.pid, process.startTicks, SIGKILL);
        }
    }

    // A client connected to the test's server on loopback; -1 when it could not connect.
    int connectClient() const
    {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client < 0)
            return -1;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            return -1;
        }
        return client;
    }

    static const ProjectProcess* listener(const Project& found)
    {
        for (const auto& process : found.processes) {
            if (!process.ports.empty())
                return &process;
        }
        return nullptr;
    }

    static bool alive(pid_t pid)
    {
        auto stat = ProcFs().stat(pid);
        return stat && stat->state != 'Z' && stat->state != 'X';
    }

    test::TempDir dir;
    AgentSessions agents { "/nonexistent-home" };
    std::string python;
    std::string shop;
    std::filesystem::path project;
    int port = 0;
    std::vector<ServerControl::ProcessRef> spawned;
    std::string lastSeen; // what the last scan found in the project, for failure messages
    std::optional<test::LoginShellHome> shellHome;
};

// A process met by several scans is read through a handle kept on its working
// folder's link: moving to another project shows at the next scan.
TEST(ProjectsReaderLive, AProcessThatMovesToAnotherProjectIsFoundThere)
{
    test::TempDir dir;
    const std::string tag = std::to_string(::getpid());
    const std::filesystem::path first = dir.path() / "home" / "work" / ("alpha" + tag);
    const std::filesystem::path second = dir.path() / "home" / "work" / ("beta" + tag);
    dir.write("home/work/alpha" + tag + "/package.json", R"({"name": "alpha"})");
    dir.write("home/work/beta" + tag + "/package.json", R"({"name": "beta"})");
    const std::string one = first.string();
    const std::string two = second.string();
    test::FolderMover child(first, second);
    ASSERT_GT(child.pid(), 0);

    ProjectsReader::Environment environment;
    environment.home = (dir.path() / "home").string();
    environment.uid = ::getuid();
    environment.selfPid = ::getpid();
    environment.excludedFolders = { "/proc", "/usr", "/bin", "/sbin", "/etc" };
    AgentSessions agents { "/nonexistent-home" };
    environment.agents = &agents;
    ProjectsReader reader(environment);
    const pid_t pid = child.pid();
    auto where = [&] {
        std::string found;
        for (const auto& project : reader.scan(test::processRows(), {}, ProjectSettings {}))
            for (const auto& process : project.processes)
                if (process.pid == pid)
                    found += project.path;
        return found;
    };
    // The first scan reads the link by path, the second keeps a handle on it.
    EXPECT_EQ(where(), one);
    EXPECT_EQ(where(), one);
    ASSERT_TRUE(child.move());
    EXPECT_EQ(where(), two);
    EXPECT_EQ(where(), two);

    child.end();
    EXPECT_EQ(where(), "") << "gone with its process";
}

TEST_F(LiveProjectTest, ScanFindsTheServerWithItsFacts)
{
    auto server = startServer();
    test::ChildProcess bystander({ "/bin/sleep", "300" }, dir.path() / "home" / "elsewhere");
    auto reader = makeReader();
    auto found = scanForServer(reader);
    ASSERT_TRUE(found) << lastSeen;

    EXPECT_EQ(found->name, shop);
    EXPECT_EQ(found->branch, "feature/cart-page");
    EXPECT_EQ(found->displayName(), "cart page");
    EXPECT_EQ(found->framework, "Express");
    EXPECT_EQ(found->kind, "python");
    // A new reader never calls a server idle; it may still see the start-up's own work.
    EXPECT_TRUE(found->status == ProjectStatus::none() || found->status == ProjectStatus::working());
    EXPECT_FALSE(found->orphan);
    const ProjectProcess* server_ = listener(*found);
    ASSERT_NE(server_, nullptr);
    EXPECT_EQ(server_->pid, server->pid());
    EXPECT_NE(server_->startTicks, 0u);
    ASSERT_TRUE(server_->role);
    EXPECT_EQ(server_->role->category, ProcessRole::Category::server);
    ASSERT_TRUE(server_->command);
    EXPECT_NE(server_->command->find("http.server " + std::to_string(port)), std::string::npos);
    ASSERT_FALSE(found->history.empty());
    EXPECT_EQ(found->history.back().memory, found->memory());
    // The server's sleeping child works in the project folder too.
    EXPECT_TRUE(std::any_of(found->processes.begin(), found->processes.end(),
        [](const ProjectProcess& p) { return p.name == "sleep"; }));
    // The bystander works outside any project.
    for (const auto& other : reader.scan(test::processRows(), {}, ProjectSettings {}))
        for (const auto& process : other.processes)
            EXPECT_NE(process.pid, bystander.pid());

    // A client connected to the server counts as one of its connections.
    const int client = connectClient();
    ASSERT_GE(client, 0);
    int64_t connections = 0;
    for (int attempt = 0; attempt < 100 && connections < 1; ++attempt) {
        for (const auto& other : reader.scan(test::processRows(), {}, ProjectSettings {})) {
            if (other.path != project.string())
                continue;
            if (const ProjectProcess* serving = listener(other); serving && serving->pid == server->pid())
                connections = serving->connections;
        }
        if (connections < 1)
            std::this_thread::sleep_for(100ms);
    }
    ::close(client);
    EXPECT_GE(connections, 1);
}

// The desktop program and the command line keep one record of when each server
// was last busy: a desktop started now knows the server has been idle for 31
// minutes, as the command line's runs saw, and what it saves the command line reads.
TEST_F(LiveProjectTest, TheDesktopAndTheCommandLineKeepOneIdleRecord)
{
    auto server = startServer();
    auto first = makeReader();
    auto found = scanForServer(first);
    ASSERT_TRUE(found) << lastSeen;
    const ProjectProcess* served = listener(*found);
    ASSERT_NE(served, nullptr);
    const auto stat = ProcFs().stat(served->pid);
    ASSERT_TRUE(stat);
    // What earlier command-line runs saw: busy 31 minutes ago, and no work since.
    const double now = std::chrono::duration<double>(currentDate().time_since_epoch()).count();
    const double active = now - 1860;
    const auto file = dir.path() / "state/tarnel/server-activity.json";
    const nlohmann::json record { { "processes",
        nlohmann::json::array({ { { "pid", served->pid }, { "startTicks", stat->startTicks },
            { "cpuTicks", stat->userTicks + stat->systemTicks }, { "seen", now - 60 }, { "firstSeen", now - 4000 },
            { "active", active } } }) } };
    ASSERT_FALSE(writeFileAtomically(file, record.dump()));

    const auto statusWith = [&](ServerObservations& observations, double window) {
        auto reader = makeReader();
        reader.setObservations(&observations, window);
        std::optional<ProjectStatus> status;
        for (const auto& scanned : reader.scan(test::processRows(), {}, ProjectSettings {})) {
            if (scanned.path == project.string())
                status = scanned.status;
        }
        reader.setObservations(nullptr, 0);
        return status;
    };
    // The desktop program, just started, as it sets itself up.
    ServerObservations desktop(ServerObservations::standardFile(), ProcFs::clockTicksPerSecond());
    const auto seenByDesktop = statusWith(desktop, 2.0);
    ASSERT_TRUE(seenByDesktop);
    EXPECT_EQ(seenByDesktop->kind(), ProjectStatus::Kind::idle);
    ASSERT_TRUE(seenByDesktop->date());
    EXPECT_NEAR(std::chrono::duration<double>(seenByDesktop->date()->time_since_epoch()).count(), active, 0.01);
    desktop.save();

    // A command-line run afterwards reads the desktop's record: the same figure.
    ServerObservations commandLine(file, ProcFs::clockTicksPerSecond());
    const auto seenByCommandLine = statusWith(commandLine, 0.6);
    ASSERT_TRUE(seenByCommandLine);
    EXPECT_EQ(*seenByCommandLine, *seenByDesktop);
}

// Once a project listens, later scans read only what changed among its descriptors: the counts must
// still follow clients coming and going, and the ports the server stops serving.
TEST_F(LiveProjectTest, ConnectionsFollowClientsAcrossScans)
{
    auto server = startServer();
    auto reader = makeReader();
    ASSERT_TRUE(scanForServer(reader, false)) << lastSeen;
    // The server's process as the next scans see it; absent when it no longer listens.
    auto serving = [&]() -> std::optional<ProjectProcess> {
        for (const auto& other : reader.scan(test::processRows(), {}, ProjectSettings {})) {
            if (other.path != project.string())
                continue;
            for (const auto& process : other.processes)
                if (process.pid == server->pid() && !process.ports.empty())
                    return process;
        }
        return std::nullopt;
    };
    auto connectionsReach = [&](int64_t wanted) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        int64_t seen = -1;
        while (std::chrono::steady_clock::now() < until) {
            if (auto process = serving())
                seen = process->connections;
            if (seen == wanted)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "connections stayed at " << seen << ", expected " << wanted;
        return false;
    };
    EXPECT_TRUE(connectionsReach(0));
    const int first = connectClient();
    const int second = connectClient();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_TRUE(connectionsReach(2));
    ::close(first);
    EXPECT_TRUE(connectionsReach(1));
    ::close(second);
    EXPECT_TRUE(connectionsReach(0));

    // The server gone, the next scans show no listener (and the scan after that reads as before).
    signalProcess(server->pid(), ProcFs().stat(server->pid())->startTicks, SIGKILL);
    EXPECT_TRUE(server->waitForExit(10s));
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (serving() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(serving());
}

TEST_F(LiveProjectTest, StopEndsTheServerAndItsChildrenOnly)
{
    auto server = startServer();
    test::ChildProcess bystander({ "/bin/sleep", "300" }, dir.path() / "home" / "elsewhere");
    auto reader = makeReader();
    auto found = scanForServer(reader);
    ASSERT_TRUE(found) << lastSeen;
    std::vector<pid_t> children;
    for (const auto& process : found->processes) {
        if (process.ppid == server->pid())
            children.push_back(process.pid);
    }
    ASSERT_FALSE(children.empty());

    // A process whose start time differs from the scan's is not the one the user
    // meant: nothing is signalled.
    Project stale = *found;
    for (auto& process : stale.processes)
        process.startTicks += 1;
    EXPECT_EQ(stopProject(stale, true), std::nullopt);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(alive(server->pid()));

    EXPECT_EQ(stopProject(*found, false), std::nullopt);
    EXPECT_TRUE(server->waitForExit(10s));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::any_of(children.begin(), children.end(), alive) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    for (pid_t child : children)
        EXPECT_FALSE(alive(child));
    EXPECT_TRUE(alive(bystander.pid()));
}

TEST_F(LiveProjectTest, RestartBringsTheServerBackOnItsPort)
{
    auto server = startServer();
    auto reader = makeReader();
    auto found = scanForServer(reader);
    ASSERT_TRUE(found) << lastSeen;
    ASSERT_TRUE(listener(*found)->command) << "the server is read under the shell that started it";
    const std::string command = *listener(*found)->command;

    auto launched = ServerControl::launch(*found);
    ASSERT_FALSE(launched.error);
    ASSERT_EQ(launched.launches.size(), 1u);
    EXPECT_EQ(launched.launches[0].directory, project.string());

    std::optional<ServerControl::RestartOutcome> outcome;
    ServerControl::RestartTiming timing;
    timing.graceSeconds = 3;
    ServerControl::restart(*found, launched.launches, found->ports(),
        [&](ServerControl::RestartOutcome result) { outcome = std::move(result); }, timing);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return outcome.has_value(); }, 60s));
    EXPECT_TRUE(server->waitForExit(10s));
    ASSERT_FALSE(outcome->failed()) << (outcome->logPaths.empty() ? "" : outcome->logPaths[0]);
    ASSERT_EQ(outcome->logPaths.size(), 1u);
    EXPECT_EQ(outcome->logPaths[0], (dir.path() / "state/tarnel/logs" / (ServerControl::logName(project.string()) + "-" + std::to_string(port) + ".log")).string());

    auto again = scanForServer(reader, false);
    ASSERT_TRUE(again) << "the relaunched server does not listen";
    const ProjectProcess* relaunched = listener(*again);
    ASSERT_NE(relaunched, nullptr);
    EXPECT_NE(relaunched->pid, server->pid());
    EXPECT_EQ(relaunched->command, command);
    // Restarted once more, it runs its own command again, not the launcher around it.
    auto relaunch = ServerControl::launch(*again);
    ASSERT_FALSE(relaunch.error);
    ASSERT_EQ(relaunch.launches.size(), 1u);
    EXPECT_EQ(relaunch.launches[0].command, launched.launches[0].command);
    EXPECT_EQ(relaunch.launches[0].directory, project.string());
    // The relaunched server was started by this test; end it.
    EXPECT_EQ(stopProject(*again, true), std::nullopt);
}

// The log holds whatever the server prints, tokens included: under the usual
// umask it is made 0600 in a 0700 folder, and a link in its place is moved
// aside, never written through.
TEST_F(LiveProjectTest, ARelaunchThatDiesIsReportedWithItsLog)
{
    auto server = startServer();
    auto reader = makeReader();
    auto found = scanForServer(reader);
    ASSERT_TRUE(found) << lastSeen;
    const auto logs = dir.path() / "state/tarnel/logs";
    std::filesystem::create_directories(logs);
    ::chmod(logs.c_str(), 0755);
    const auto victim = dir.write("victim", "keep");
    const auto log = logs / (ServerControl::logName(project.string()) + "-1.log");
    std::filesystem::create_symlink(victim, log);
    const mode_t saved = ::umask(022);
    std::vector<ServerControl::Launch> launches = { { "echo secret-token; exit 3", project.string(), {} } };
    std::optional<ServerControl::RestartOutcome> outcome;
    ServerControl::RestartTiming timing;
    timing.graceSeconds = 3;
    ServerControl::restart(*found, launches, {},
        [&](ServerControl::RestartOutcome result) { outcome = std::move(result); }, timing);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return outcome.has_value(); }, 60s));
    ::umask(saved);
    EXPECT_TRUE(outcome->failed());
    ASSERT_EQ(outcome->logPaths, std::vector<std::string> { log.string() });

    std::error_code error;
    EXPECT_EQ(readFile(victim, error), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(log));
    EXPECT_NE(readFile(log, error).find("secret-token"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::lstat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(logs.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(LiveProjectTest, ARelaunchSucceedsOnlyAsItsRulesSay)
{
    auto server = startServer();
    auto reader = makeReader();
    auto found = scanForServer(reader);
    ASSERT_TRUE(found) << lastSeen;
    const int unused = test::freeLoopbackPort();
    const int handed = test::freeLoopbackPort();
    // A script that starts its server in a session of its own and ends before the server
    // listens; the server listens for a few seconds, then ends by itself.
    const std::string detached = "setsid python3 -c 'import socket, time\ntime.sleep(1)\ns = socket.socket()\n"
                                 "s.bind((\"127.0.0.1\", "
        + std::to_string(handed) + "))\ns.listen()\ntime.sleep(3)' &\nexit 0";
    struct Case {
        const char* name;
        ServerControl::Launch launch;
        bool failed;
    };
    // Alive at the end of the window without ports: started. Alive with its port
    // never listening: not started, however long it lives. Ended badly before its
    // port listened: failed at once. Ended well, its port served by what it left
    // running: started.
    const std::vector<Case> cases = {
        { "alive without ports, ends later", { "sleep 2; exit 4", project.string(), {} }, false },
        { "alive, but its port never listens", { "sleep 3", project.string(), {}, { unused } }, true },
        { "ended badly before its port listened", { "exit 5", project.string(), {}, { unused } }, true },
        { "ended well, its server detached", { detached, project.string(), {}, { handed } }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ServerControl::RestartOutcome> outcome;
        ServerControl::RestartTiming timing;
        timing.graceSeconds = 1;
        timing.confirmWithPorts = 8000ms;
        timing.confirmWithoutPorts = 500ms;
        Project quiet;
        quiet.name = "quiet";
        ServerControl::restart(quiet, { c.launch }, {},
            [&](ServerControl::RestartOutcome result) { outcome = std::move(result); }, timing);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return outcome.has_value(); }, 60s));
        EXPECT_EQ(outcome->failed(), c.failed);
        ASSERT_EQ(outcome->logPaths.size(), 1u);
        if (c.failed || c.launch.command != "sleep 2; exit 4")
            continue;
        // The end comes later, and is written where the user looks.
        std::string text;
        for (int i = 0; i < 100 && text.find("exit status 4") == std::string::npos; ++i) {
            std::error_code error;
            text = readFile(outcome->logPaths[0], error);
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_NE(text.find("tarnel: the server ended (exit status 4)."), std::string::npos) << text;
    }
}

// A loop typed at the user's shell starts the old server again while the
// relaunch is still getting ready: the port listens, but not through the
// relaunch, which then ends on the taken address. That restart failed.
TEST_F(LiveProjectTest, AServerTheUsersLoopStartedAgainIsNoRelaunch)
{
    const std::string serve = python + " -m http.server " + std::to_string(port) + " --bind 127.0.0.1";
    // An interactive shell: it runs the loop and is no part of the server.
    test::ChildProcess loop({ "/bin/sh", "-i", "-c", "while :; do " + serve + "; sleep 2; done" }, project);
    auto reader = makeReader();
    auto found = scanForServer(reader, false);
    ASSERT_TRUE(found) << lastSeen;
    ASSERT_EQ(found->serverTops().size(), 1u) << lastSeen;
    ASSERT_NE(found->serverTops().front().pid, loop.pid()) << lastSeen;
    // The relaunch binds well after the loop's next server has.
    const std::vector<ServerControl::Launch> launches
        = { { "sleep 5; exec " + serve, project.string(), {}, { port } } };
    std::optional<ServerControl::RestartOutcome> outcome;
    ServerControl::RestartTiming timing;
    timing.graceSeconds = 3;
    ServerControl::restart(*found, launches, found->ports(),
        [&](ServerControl::RestartOutcome result) { outcome = std::move(result); }, timing);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return outcome.has_value(); }, 60s));
    EXPECT_TRUE(outcome->failed()) << "the loop's server was taken for the relaunched one";
}

} // namespace
} // namespace tarnel
