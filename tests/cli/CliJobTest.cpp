#include "CliFixture.h"

#include "platform/ProcFs.h"
#include "platform/ProcessArguments.h"
#include "projects/ServerControl.h"

#include <nlohmann/json.hpp>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace tarnel::test {
namespace {

using namespace std::chrono_literals;

// A server that says so on its output once it listens on the port in its first argument.
const std::string ServerScript = "import http.server, sys\n"
                                 "s = http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), "
                                 "http.server.SimpleHTTPRequestHandler)\n"
                                 "print('serving', flush=True)\n"
                                 "s.serve_forever()\n";

// A watcher of no known name: runs its command in a process group of its own
// (with "--session" first, in a session of its own), runs it again when it
// ends and when the file in its first argument changes.
const std::string WatcherScript = "import os, subprocess, sys, time\n"
                                  "own = sys.argv[1] == '--session'\n"
                                  "watched, command = sys.argv[1 + own], sys.argv[2 + own:]\n"
                                  "run = lambda: subprocess.Popen(command, preexec_fn=None if own else os.setpgrp, "
                                  "start_new_session=own)\n"
                                  "child, stamp = run(), os.stat(watched).st_mtime\n"
                                  "while True:\n"
                                  "    time.sleep(0.1)\n"
                                  "    now = os.stat(watched).st_mtime\n"
                                  "    if now != stamp:\n"
                                  "        stamp = now\n"
                                  "        child.terminate(); child.wait(); child = run()\n"
                                  "    elif child.poll() is not None:\n"
                                  "        child = run()\n";

// A watcher that, like tsx watch or entr, runs its command again only when the
// file in its first argument changes, not when the command ends.
const std::string ChangeWatcherScript = "import os, subprocess, sys, time\n"
                                        "watched, command = sys.argv[1], sys.argv[2:]\n"
                                        "child, stamp = subprocess.Popen(command), os.stat(watched).st_mtime\n"
                                        "while True:\n"
                                        "    time.sleep(0.1)\n"
                                        "    now = os.stat(watched).st_mtime\n"
                                        "    if now != stamp:\n"
                                        "        stamp = now\n"
                                        "        child.terminate(); child.wait(); child = subprocess.Popen(command)\n";

// Runs its command and waits for it, and ends at SIGTERM without passing it on,
// as a package script runner can: the command lives on, adopted elsewhere.
const std::string SpawnScript = "import subprocess, sys\n"
                                "subprocess.Popen(sys.argv[1:]).wait()\n";

// A bystander in the same terminal: writes down every signal that reaches it.
const std::string BystanderScript = "import signal, time\n"
                                    "def hit(n, f):\n"
                                    "    open('signalled', 'a').write(str(n) + '\\n')\n"
                                    "for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):\n"
                                    "    signal.signal(s, hit)\n"
                                    "while True: time.sleep(1)\n";

// Its argument words joined by blanks, without the blank that ends them.
std::string wordsOf(pid_t pid)
{
    std::string text = commandOf(pid);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

bool alive(pid_t pid)
{
    const auto stat = ProcFs().stat(pid);
    return stat && stat->state != 'Z' && stat->state != 'X';
}

// The processes in the session whose argument words contain the text.
std::vector<pid_t> inSession(int32_t session, const std::string& text)
{
    std::vector<pid_t> found;
    for (const auto& [pid, entry] : ServerControl::processTable()) {
        if (entry.session == session && commandOf(pid).find(text) != std::string::npos)
            found.push_back(pid);
    }
    return found;
}

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 20s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Dev servers typed at an interactive bash with job control on a terminal of
// its own, as in a terminal tab, with a bystander job in the background.
class CliJobTest : public CliFixture {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        dir->write("home/work/" + name + "/server.py", ServerScript);
        dir->write("home/work/" + name + "/watcher.py", WatcherScript);
        dir->write("home/work/" + name + "/onchange.py", ChangeWatcherScript);
        dir->write("home/work/" + name + "/bystander.py", BystanderScript);
        dir->write("home/work/" + name + "/spawn.py", SpawnScript);
        giveTo(dir->path(), user);
    }

    void TearDown() override
    {
        if (shell > 0)
            ::kill(shell, SIGKILL);
        reading = false;
        if (drain.joinable())
            drain.join();
        if (master >= 0)
            ::close(master);
        CliFixture::TearDown();
    }

    // Starts the shell, its bystander job, and then types the line.
    void startShell()
    {
        auto environment = this->environment();
        // What a multiplexer gives its panes: no relaunch may keep it.
        environment["TMUX_PANE"] = "%7";
        environment["TERM"] = "dumb";
        environment["PS1"] = "$ ";
        shell = startOnTerminal({ "/bin/bash", "-i" }, project, environment, user, master);
        ASSERT_GT(shell, 0);
        started.push_back(shell);
        drain = std::thread([this] {
            char buffer[512];
            while (reading) {
                pollfd fd { master, POLLIN, 0 };
                if (::poll(&fd, 1, 100) > 0 && ::read(master, buffer, sizeof buffer) <= 0)
                    break;
            }
        });
        type(python + " bystander.py &");
        ASSERT_TRUE(eventually([&] { return inSession(shell, "bystander.py").size() == 1; }));
        bystander = inSession(shell, "bystander.py").front();
    }

    void type(const std::string& line)
    {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // Nothing reached the shell or its bystander.
    void expectBystandersUntouched()
    {
        EXPECT_TRUE(alive(shell)) << "the user's shell is never signalled";
        EXPECT_TRUE(alive(bystander)) << "nor its other jobs";
        EXPECT_FALSE(std::filesystem::exists(project / "signalled")) << "a signal reached the bystander";
    }

    // What the list gives as the server's memory: that of exactly these processes,
    // the rest of the folder's (the shell, the bystander job) left out.
    void expectServerIs(const std::vector<pid_t>& pids)
    {
        const auto listed = tarnel({ "list", "--json" });
        ASSERT_EQ(listed.status, 0) << listed.err;
        bool found = false;
        for (const auto& item : nlohmann::ordered_json::parse(listed.out)) {
            if (item.value("name", "") != name)
                continue;
            found = true;
            uint64_t sum = 0;
            for (const auto& process : item["processes"]) {
                if (std::find(pids.begin(), pids.end(), process.value("pid", 0)) != pids.end())
                    sum += process.value("memoryBytes", uint64_t(0));
            }
            EXPECT_EQ(item.value("memoryBytes", uint64_t(0)), sum) << item.dump();
        }
        EXPECT_TRUE(found) << listed.out;
    }

    // The one server of the test on the port, waited for; by its words where
    // they are not `python3 server.py <port>`.
    pid_t server(int port, std::string words = {})
    {
        if (words.empty())
            words = python + " server.py " + std::to_string(port);
        pid_t found = 0;
        eventually([&] {
            if (!portListens(port))
                return false;
            std::vector<pid_t> servers;
            for (pid_t pid : ownProcesses(user)) {
                if (wordsOf(pid) == words)
                    servers.push_back(pid);
            }
            found = servers.size() == 1 ? servers.front() : 0;
            return found != 0;
        });
        if (found == 0) {
            for (pid_t pid : ownProcesses(user))
                ADD_FAILURE() << "running: " << pid << " " << commandOf(pid) << " listens=" << portListens(port);
        }
        return found;
    }

    int master = -1;
    pid_t shell = 0;
    pid_t bystander = 0;
    std::atomic<bool> reading = true;
    std::thread drain;
};

class CliJobWatcherTest : public CliJobTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(CliJobWatcherTest, AWatcherOfNoKnownNameRestartsTheServerItselfAndGoesWithItOnStop)
{
    startShell();
    const int port = freePort();
    type(python + " watcher.py " + GetParam() + "server.py " + python + " server.py " + std::to_string(port));
    const pid_t first = server(port);
    ASSERT_GT(first, 0);
    const auto watchers = inSession(shell, "watcher.py");
    ASSERT_EQ(watchers.size(), 1u);
    // The watcher that keeps it is part of the server: a stop frees it too.
    expectServerIs({ first, watchers.front() });

    // Its own respawn is the restart: the watcher stays, a new server of its own serves the port.
    auto result = tarnel({ "restart", name });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Restarted " + name + ": python3 (pid " + std::to_string(watchers.front())
            + ") started it again.\n");
    const pid_t second = server(port);
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_TRUE(alive(watchers.front()));
    EXPECT_TRUE(inSession(shell, "watcher.py") == watchers) << "nothing was started beside the watcher";

    // Stopped for good: the watcher goes with its server, and a change starts nothing.
    result = tarnel({ "stop", name });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Stopped " + name + ".\n");
    EXPECT_TRUE(eventually([&] { return !alive(watchers.front()) && !alive(second); }));
    dir->write("home/work/" + name + "/server.py", ServerScript + "\n");
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(portListens(port)) << "something started the server again";
    expectBystandersUntouched();
}

// The watcher's child in a group of its own, and in a session of its own.
INSTANTIATE_TEST_SUITE_P(OwnGroupOrSession, CliJobWatcherTest, ::testing::Values("", "--session "));

TEST_F(CliJobTest, AJobStartedAgainByARestartIsStillStoppedWhole)
{
    startShell();
    const int port = freePort();
    const std::string line = python + " onchange.py server.py " + python + " server.py " + std::to_string(port);
    type(line);
    const pid_t first = server(port);
    ASSERT_GT(first, 0);

    // The watcher does not start the server again by itself: the line runs again, in the background.
    auto result = tarnel({ "restart", name });
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("Restarted " + name + ". Output: ")) << result.out;
    const pid_t second = server(port);
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    std::vector<pid_t> watchers;
    for (pid_t pid : ownProcesses(user)) {
        if (wordsOf(pid) == line)
            watchers.push_back(pid);
    }
    ASSERT_EQ(watchers.size(), 1u) << "the old watcher went, the new one runs";
    expectServerIs({ second, watchers.front() });

    // Stopped for good: the relaunched watcher goes with its server, and a change starts nothing.
    result = tarnel({ "stop", name });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(eventually([&] { return !alive(watchers.front()) && !alive(second); }));
    dir->write("home/work/" + name + "/server.py", ServerScript + "\n");
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(portListens(port)) << "something started the server again";
    expectBystandersUntouched();
}

TEST_F(CliJobTest, AServerLeftBehindByItsWatchersRestartIsStoppedWithTheWatcher)
{
    startShell();
    const int port = freePort();
    type(python + " onchange.py server.py " + python + " spawn.py " + python + " server.py " + std::to_string(port));
    const pid_t first = server(port);
    ASSERT_GT(first, 0);
    const auto watchers = inSession(shell, "onchange.py");
    ASSERT_EQ(watchers.size(), 1u);
    auto spawned = inSession(shell, "spawn.py");
    std::erase_if(spawned, [&](pid_t pid) { return !wordsOf(pid).starts_with(python + " spawn.py"); });
    ASSERT_EQ(spawned.size(), 1u);

    // A change: the watcher ends the runner alone, the server it ran keeps the
    // port, and the one started anew finds it taken.
    dir->write("home/work/" + name + "/server.py", ServerScript + "\n");
    ASSERT_TRUE(eventually([&] {
        const auto parent = ProcFs().stat(first);
        return !alive(spawned.front()) && parent && parent->ppid != spawned.front();
    }));
    ASSERT_TRUE(alive(first));

    // Stopped for good: the watcher goes with the server it left behind, and a change starts nothing.
    const auto result = tarnel({ "stop", name });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(eventually([&] { return !alive(watchers.front()) && !alive(first); }));
    dir->write("home/work/" + name + "/server.py", ServerScript + "\n\n");
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(portListens(port)) << "something started the server again";
    expectBystandersUntouched();
}

TEST_F(CliJobTest, APipelineIsStartedAgainWhole)
{
    startShell();
    const int port = freePort();
    type(python + " server.py " + std::to_string(port) + " | tee server.log");
    const pid_t first = server(port);
    ASSERT_GT(first, 0);
    const auto tees = inSession(shell, "tee server.log");
    ASSERT_EQ(tees.size(), 1u);
    expectServerIs({ first, tees.front() });

    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(project / "server.log"); }));
    std::filesystem::remove(project / "server.log");

    auto result = tarnel({ "restart", name });
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("Restarted " + name + ". Output: ")) << result.out;
    EXPECT_TRUE(eventually([&] { return !alive(first) && !alive(tees.front()); })) << "the old pipeline ended";
    ASSERT_TRUE(waitForPort(port, true, 20s));
    // The server's output feeds a new tee, which writes the file again.
    EXPECT_TRUE(eventually([&] {
        std::ifstream file(project / "server.log");
        std::stringstream text;
        text << file.rdbuf();
        return text.str() == "serving\n";
    })) << "the relaunched server's output reaches the log through tee";
    bool withoutPane = false;
    for (pid_t pid : ownProcesses(user)) {
        if (wordsOf(pid) == python + " server.py " + std::to_string(port) && pid != first) {
            const auto arguments = processArguments(pid);
            withoutPane = arguments && !arguments->environment.contains("TMUX_PANE")
                && arguments->environment.contains("HOME");
        }
    }
    EXPECT_TRUE(withoutPane) << "the relaunch keeps the environment but not the terminal's own variables";
    expectBystandersUntouched();
}

TEST_F(CliJobTest, AScriptRunThroughItsInterpreterLineIsShownAndStartedAgainAsTyped)
{
    const auto script = project / "serve.py";
    dir->write("home/work/" + name + "/serve.py", "#!" + python + "\n" + ServerScript);
    std::filesystem::permissions(script, std::filesystem::perms(0755));
    giveTo(dir->path(), user);
    startShell();
    const int port = freePort();
    type("./serve.py " + std::to_string(port));
    // The kernel put the interpreter in front of what was typed.
    const std::string words = python + " ./serve.py " + std::to_string(port);
    const pid_t first = server(port, words);
    ASSERT_GT(first, 0);

    const auto listed = tarnel({ "list", "--json" });
    ASSERT_EQ(listed.status, 0) << listed.err;
    const auto document = nlohmann::ordered_json::parse(listed.out);
    std::string command;
    for (const auto& item : document) {
        if (item.value("name", "") == name)
            command = item.value("command", "");
    }
    EXPECT_EQ(command, "./serve.py " + std::to_string(port));

    const auto result = tarnel({ "restart", name });
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(eventually([&] { return !alive(first); }));
    const pid_t second = server(port, words);
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    expectBystandersUntouched();
}

TEST_F(CliJobTest, ALoopAtThePromptRestartsItselfAndEndsAsCtrlCEndsIt)
{
    startShell();
    const int port = freePort();
    type("while true; do " + python + " server.py " + std::to_string(port) + "; sleep 0.2; done");
    const pid_t first = server(port);
    ASSERT_GT(first, 0);

    auto result = tarnel({ "restart", name });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Restarted " + name + ": bash (pid " + std::to_string(shell) + ") started it again.\n");
    const pid_t second = server(port);
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);

    result = tarnel({ "stop", name });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Stopped " + name + ".\n");
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(portListens(port)) << "the loop ended with its server";
    EXPECT_TRUE(inSession(shell, "server.py").empty());
    expectBystandersUntouched();
}

TEST_F(CliJobTest, AJobWhoseFirstCommandHasEndedIsLeftAsItIs)
{
    startShell();
    const int port = freePort();
    // The first command of the pipeline is done at once: the line can't be typed again whole.
    type("echo server.py | " + python + " server.py " + std::to_string(port));
    const pid_t first = server(port);
    ASSERT_GT(first, 0);

    auto result = tarnel({ "restart", name });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tarnel: Tarnel can't start " + name
            + " again as it was typed: a command of its pipeline has ended. Nothing was changed.\n");
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(alive(first)) << "nothing was stopped";
    EXPECT_EQ(server(port), first);
    expectBystandersUntouched();
}

} // namespace
} // namespace tarnel::test
