#include "CliFixture.h"

#include "base/AtomicFile.h"
#include "projects/ServerControl.h"
#include "projects/ServerRestart.h"
#include "support/LoopbackPort.h"

#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace tarnel::test {
namespace {

using namespace std::chrono_literals;

// What stop, restart and cleanup reach in a project folder where a developer
// also edits, tries things in a REPL and has a launcher: only the servers.
class CliServerRuleTest : public CliFixture {
protected:
    // An editor stand-in: a program that calls itself vim and waits.
    pid_t editor(const std::filesystem::path& folder, const std::string& script = "import time; time.sleep(600)")
    {
        return start({ "/bin/bash", "-c", "exec -a vim \"$1\" -c \"$0\"", script, python }, folder);
    }

    // A REPL stand-in: `python3 -i` reading from a pipe that stays open. Returns the REPL's pid.
    pid_t repl(const std::filesystem::path& folder)
    {
        const pid_t pipeline = start({ "/bin/bash", "-c", "sleep 600 | \"$0\" -i -q", python }, folder);
        for (int i = 0; i < 200; ++i) {
            for (const auto& [pid, entry] : ServerControl::processTable()) {
                if (entry.ppid == pipeline && processName(pid).starts_with("python"))
                    return pid;
            }
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "the REPL did not start";
        return 0;
    }

    static std::string processName(pid_t pid)
    {
        std::error_code error;
        std::string comm = readFile("/proc/" + std::to_string(pid) + "/comm", error);
        while (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        return comm;
    }

    static bool alive(pid_t pid)
    {
        std::error_code error;
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat", error);
        const auto close = stat.rfind(')');
        return !error && close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
    }

    // Among the test's own processes only: editors and servers of other users
    // on the machine are none of its business.
    std::vector<pid_t> running(const std::string& text) const
    {
        std::vector<pid_t> found;
        for (pid_t pid : ownProcesses(user)) {
            std::error_code error;
            std::string words = readFile("/proc/" + std::to_string(pid) + "/cmdline", error);
            std::replace(words.begin(), words.end(), '\0', ' ');
            if (!error && words.find(text) != std::string::npos)
                found.push_back(pid);
        }
        return found;
    }

    std::string serve(int port) const { return python + " -m http.server " + std::to_string(port) + " --bind 127.0.0.1"; }

    std::string log(int port) const
    {
        return (home / ".local/state/tarnel/logs" / (ServerControl::logName(project.string()) + "-" + std::to_string(port) + ".log")).string();
    }
};

TEST_F(CliServerRuleTest, AnEditorAREPLAndALauncherInTheFolderSurviveStopAndRestart)
{
    struct Case {
        const char* name;
        std::string command;
        bool byPort;     // names the port of the server the editor started
        bool bothGo;     // stop: both servers end; restart: both come back
        bool restarts;
    };
    const Case cases[] = {
        { "stop by name", "stop", false, true, false },
        { "restart by name", "restart", false, true, true },
        { "stop by port", "stop", true, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int port = freePort();
        const int editorPort = freePort();
        const pid_t server = startServer(project, port);
        const pid_t vim = editor(project);
        const pid_t python3 = repl(project);
        // vim after `:!python3 -m http.server`: the server runs below a `sh -c`, vim stays.
        const pid_t vimLauncher = start({ "/bin/bash", "-c", "exec -a vim \"$1\" -c \"$0\" \"$2\"",
                                            "import subprocess, sys, time\nsubprocess.Popen(['sh', '-c', sys.argv[1]])\n"
                                            "time.sleep(600)\n",
                                            python, serve(editorPort) },
            project);
        ASSERT_TRUE(vim && python3);
        ASSERT_TRUE(waitForPort(editorPort, true, 20s));

        const std::string target = c.byPort ? std::to_string(editorPort) : name;
        auto result = tarnel({ c.command, target });
        EXPECT_EQ(result.status, 0) << result.err;
        for (pid_t kept : { vim, python3, vimLauncher })
            EXPECT_TRUE(alive(kept)) << "pid " << kept << " was signalled";
        if (c.restarts) {
            EXPECT_TRUE(result.out.starts_with("Restarted " + name + ". Output: ")) << result.out;
            EXPECT_TRUE(waitChild(server, 5s));
            EXPECT_TRUE(waitForPort(port, true, 10s));
            EXPECT_TRUE(waitForPort(editorPort, true, 10s));
            EXPECT_EQ(running("vim").size(), 2u) << "nothing the editor ran was started again";
            EXPECT_EQ(running("python3 -i").size(), 1u);
        } else {
            // By port, one of the project's two servers: named by what stopped.
            if (c.byPort) {
                EXPECT_TRUE(result.out.starts_with("Stopped ")) << result.out;
                EXPECT_NE(result.out.find("http.server " + target), std::string::npos) << result.out;
                EXPECT_TRUE(result.out.ends_with(" on port " + target + " in " + name + ".\n")) << result.out;
            } else {
                EXPECT_EQ(result.out, "Stopped " + name + ".\n");
            }
            EXPECT_FALSE(portListens(editorPort));
            EXPECT_EQ(portListens(port), !c.bothGo);
        }
        for (pid_t pid : { vim, python3, vimLauncher })
            ::kill(pid, SIGKILL);
    }
}

TEST_F(CliServerRuleTest, RestartingOneOfALaunchersServersRunsOnlyThatOne)
{
    const int first = freePort();
    const int second = freePort();
    // One server in a subshell that goes on after it: a fork that carries the whole script's words.
    dir->write("home/work/" + name + "/start-servers.sh",
        "( " + serve(first) + "; echo ended ) &\n" + serve(second) + " &\nwait\n");
    giveTo(dir->path(), user);
    const pid_t launcher = start({ "/bin/bash", "start-servers.sh" }, project);
    ASSERT_TRUE(waitForPort(first, true, 20s));
    ASSERT_TRUE(waitForPort(second, true, 20s));
    const auto secondServer = running("http.server " + std::to_string(second));
    ASSERT_EQ(secondServer.size(), 1u);
    const auto launchers = running("start-servers.sh");

    auto result = tarnel({ "restart", std::to_string(first) });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(waitForPort(first, true, 10s));
    EXPECT_TRUE(alive(launcher)) << "the launcher is not run again, nor stopped";
    // The relaunch's own shell carries the command's words too; only one python serves.
    const auto serving = running("http.server " + std::to_string(first));
    EXPECT_EQ(std::count_if(serving.begin(), serving.end(),
                  [&](pid_t pid) { return commandOf(pid).starts_with(python + " "); }),
        1);
    EXPECT_EQ(running("http.server " + std::to_string(second)), secondServer) << "the other server is untouched";
    for (pid_t pid : running("start-servers.sh"))
        EXPECT_NE(std::find(launchers.begin(), launchers.end(), pid), launchers.end()) << "the script ran again";
}

TEST_F(CliServerRuleTest, AShLoopUnderDashIsStoppedForGood)
{
    struct Case {
        const char* name;
        bool cleanup;
    };
    for (const Case c : { Case { "stop by name", false }, Case { "cleanup of a deleted folder", true } }) {
        SCOPED_TRACE(c.name);
        if (c.cleanup && !user.isolated)
            continue; // a cleanup may only run where it can see nothing but the test's servers
        const int port = freePort();
        const auto folder = c.cleanup ? makeProject(name + "gone", "main") : project;
        dir->write((folder / "dev.sh").lexically_relative(dir->path()).string(),
            "while true; do " + serve(port) + "; sleep 0.2; done\n");
        giveTo(dir->path(), user);
        const pid_t loop = start({ "/bin/sh", "./dev.sh" }, folder);
        ASSERT_TRUE(waitForPort(port, true, 20s));
        RunResult result;
        if (c.cleanup) {
            std::filesystem::remove_all(folder);
            result = tarnel({ "cleanup", "--yes" });
            EXPECT_TRUE(result.out.ends_with("Stopped 1 server.\n")) << result.out;
        } else {
            result = tarnel({ "stop", name });
            EXPECT_EQ(result.out, "Stopped " + name + ".\n");
        }
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(waitChild(loop, 10s)) << "the loop itself ended";
        std::this_thread::sleep_for(1500ms);
        EXPECT_FALSE(portListens(port)) << "and nothing came back";
    }
}

TEST_F(CliServerRuleTest, ARestartKeepsTheServersOwnEnvironment)
{
    // A profile that would set other values: the relaunch must not read it.
    dir->write("home/.profile", "export NODE_ENV=production FOO=from-profile\n");
    giveTo(dir->path(), user);
    const int port = freePort();
    const std::string script = "import os, sys, http.server\n"
                               "print(os.environ.get('NODE_ENV'), os.environ.get('FOO'), flush=True)\n"
                               "http.server.test(HandlerClass=http.server.SimpleHTTPRequestHandler, "
                               "port=int(sys.argv[1]), bind='127.0.0.1')\n";
    const pid_t server = start({ python, "-c", script, std::to_string(port) }, project,
        { { "NODE_ENV", "development" }, { "FOO", "1" } });
    ASSERT_TRUE(waitForPort(port, true, 20s));
    auto result = tarnel({ "restart", name });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(waitChild(server, 5s));
    std::string text;
    for (int i = 0; i < 100 && text.find('\n') == std::string::npos; ++i) {
        std::error_code error;
        text = readFile(log(port), error);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(text.starts_with("development 1\n")) << text;
}

TEST_F(CliServerRuleTest, ListAllShowsThePortsAboveTheRange)
{
    int high = 0;
    // Free of every socket, not only of listeners: high ports are where the kernel picks the
    // local ports of outgoing connections, and one of those holds the port against the server.
    for (int port = 50000 + ::getpid() % 9000; port < 65000 && !high; ++port) {
        if (!portListens(port) && loopbackPortIsFree(port))
            high = port;
    }
    ASSERT_NE(high, 0);
    startServer(project, high);
    const auto listed = nlohmann::json::parse(tarnel({ "list", "--all", "--json" }).out, nullptr, false);
    bool found = false;
    for (const auto& item : listed) {
        if (item.value("folder", "") == project.string())
            found = item["ports"] == nlohmann::json::array({ high });
    }
    EXPECT_TRUE(found) << listed.dump();
}

} // namespace
} // namespace tarnel::test
