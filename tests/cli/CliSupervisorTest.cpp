/*
 * Runs the command line tool against real servers and supervisors, then checks its exit status,
 * its messages and the processes left behind. A typical test writes a small project, hands the
 * files to the test user, starts a server on a free port and waits for that port before calling
 * stop or restart. That order matters: the servers must be able to read their files, and the tool
 * can only find a server that is already listening. The helpers look at the live process table, so
 * the checks cover who runs under whom as well as whether a port answers.
 */
#include "CliFixture.h"

#include "base/AtomicFile.h"
#include "platform/ProcFs.h"
#include "projects/ServerControl.h"
#include "projects/ServerRestart.h"
#include "support/LoopbackPort.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace tarnel::test {
namespace {

using namespace std::chrono_literals;

// A server that answers on loopback at the port in its first argument.
const std::string NodeServer = "const port = Number(process.argv[2]);\n"
                               "require('http').createServer((q, s) => s.end('ok')).listen(port, '127.0.0.1');\n";

// Stands in for nodemon: runs `node` with its arguments and runs it again
// whenever it ends, until it is told to stop itself.
const std::string NodemonStandIn = "#!/usr/bin/env node\n"
                                   "const { spawn } = require('child_process');\n"
                                   "let child;\n"
                                   "const run = () => {\n"
                                   "  child = spawn('node', process.argv.slice(2), { stdio: 'ignore' });\n"
                                   "  child.on('exit', () => setTimeout(run, 100));\n"
                                   "};\n"
                                   "process.on('SIGTERM', () => { child.removeAllListeners(); child.kill(); "
                                   "process.exit(0); });\n"
                                   "run();\n";

// Stands in for concurrently: each argument runs through `sh -c`; ends them all when told to stop.
const std::string ConcurrentlyStandIn = "#!/usr/bin/env node\n"
                                        "const { spawn } = require('child_process');\n"
                                        "const children = process.argv.slice(2).map(c => "
                                        "spawn('sh', ['-c', c], { stdio: 'ignore' }));\n"
                                        "process.on('SIGTERM', () => { children.forEach(c => c.kill()); "
                                        "process.exit(0); });\n"
                                        "setInterval(() => {}, 1000);\n";

// Checks the exact path that the tests start, so a node installed elsewhere doesn't count.
bool haveNode()
{
    return ::access("/usr/bin/node", X_OK) == 0;
}

// Supervisors that start a server again, a loop typed at the user's shell, an
// npm script that runs two servers, and what stop and restart do with them.
class CliSupervisorTest : public CliFixture {
protected:
    // The path must lie under the temporary folder, since the write takes a path relative to it.
    // The mode comes to 0755. Call this before giveTo, so that the new file is handed to the test
    // user as well.
    void writeExecutable(const std::filesystem::path& path, const std::string& text)
    {
        dir->write(path.lexically_relative(dir->path()).string(), text);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read
                | std::filesystem::perms::group_exec | std::filesystem::perms::others_read
                | std::filesystem::perms::others_exec);
    }

    // The test's own processes whose argument words begin with the text.
    std::vector<pid_t> runningAs(const std::string& text) const
    {
        // Matching only the beginning tells a server from the shell around it: "node web.js" finds
        // "node web.js 4001" but not "sh -c node web.js 4001". The port needn't be known.
        std::vector<pid_t> found;
        for (pid_t pid : ownProcesses(user)) {
            if (commandOf(pid).starts_with(text))
                found.push_back(pid);
        }
        return found;
    }

    // Climbs from parent to parent through one snapshot of the process table. With node 30 under
    // sh 20 under concurrently 10, the first step sees parent 20, the second sees 10 and returns
    // true. It gives up at pid 1 or when a parent is not in the table, and a process is not below
    // itself.
    static bool isBelow(pid_t pid, pid_t ancestor)
    {
        const auto table = ServerControl::processTable();
        for (auto it = table.find(pid); it != table.end() && it->first > 1; it = table.find(it->second.ppid)) {
            if (it->second.ppid == ancestor)
                return true;
        }
        return false;
    }

    // A child that has ended keeps its /proc entry until it is reaped, so state Z counts as ended.
    static bool alive(pid_t pid)
    {
        const auto stat = ProcFs().stat(pid);
        return stat && stat->state != 'Z';
    }

    // With exceptions turned off, output that isn't JSON gives a discarded value instead of
    // throwing.
    nlohmann::json listed()
    {
        return nlohmann::json::parse(tarnel({ "list", "--all", "--json" }).out, nullptr, false);
    }
};

// Signalling only the server would free the port for a moment, until its supervisor started
// another one. The stop must therefore end both, and the port must stay quiet afterwards.
TEST_F(CliSupervisorTest, ASupervisorThatStartsTheServerAgainIsStoppedWithIt)
{
    if (!haveNode())
        GTEST_SKIP() << "node is not installed";
    dir->write("home/work/" + name + "/server.js", NodeServer);
    writeExecutable(project / "node_modules/.bin/nodemon", NodemonStandIn);
    struct Case {
        const char* name;
        std::vector<std::string> argv; // the port follows
    };
    const Case cases[] = {
        { "nodemon from node_modules", { "/usr/bin/node", (project / "node_modules/.bin/nodemon").string(), "server.js" } },
        { "node --watch", { "/usr/bin/node", "--watch", "server.js" } },
        { "a loop run by sh -c", { "/bin/sh", "-c", "while true; do node server.js \"$0\"; sleep 0.1; done" } },
    };
    giveTo(dir->path(), user);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new port for each case keeps a server left from the previous one from answering for
        // this one.
        const int port = freePort();
        auto argv = c.argv;
        argv.push_back(std::to_string(port));
        const pid_t supervisor = start(argv, project);
        ASSERT_TRUE(waitForPort(port, true, 30s));

        auto result = tarnel({ "stop", name });
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "Stopped " + name + ".\n");
        EXPECT_TRUE(waitChild(supervisor, 10s)) << "the supervisor ended with its server";
        std::this_thread::sleep_for(1500ms);
        EXPECT_FALSE(portListens(port)) << "and started nothing again";
    }
}

// Here the supervisor is the user's own shell, which must not be signalled. The server is stopped,
// the loop starts it again, and the tool has to report that with status 1 and name the shell.
TEST_F(CliSupervisorTest, ALoopTypedAtAnInteractiveShellIsReportedAsBack)
{
    // An interactive dash on a terminal of its own, as in a terminal tab.
    int master = -1;
    const pid_t dash = startOnTerminal({ "/usr/bin/dash", "-i" }, project, environment(), user, master);
    ASSERT_GT(dash, 0);
    started.push_back(dash);
    std::atomic<bool> reading = true;
    // Keeps emptying the terminal of echoed input and server output. Without a reader its buffer
    // could fill up and block the shell or the server.
    std::thread drain([&] {
        char buffer[512];
        while (reading && ::read(master, buffer, sizeof buffer) > 0) { }
    });
    const int port = freePort();
    // The closing newline acts as the Enter key; without it the shell would wait for the rest of
    // the line.
    const std::string loop = "while true; do " + python + " -m http.server " + std::to_string(port)
        + " --bind 127.0.0.1; done\n";
    ASSERT_EQ(::write(master, loop.data(), loop.size()), static_cast<ssize_t>(loop.size()));
    EXPECT_TRUE(waitForPort(port, true, 30s));

    auto result = tarnel({ "stop", std::to_string(port) });
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_EQ(result.out, "");
    // The message names dash, not the python server, because the loop runs inside the shell
    // itself.
    EXPECT_EQ(result.err, "tarnel: " + name + " came back on port " + std::to_string(port) + ": dash (pid "
            + std::to_string(dash) + ") started it again. Stop it there.\n");
    EXPECT_TRUE(alive(dash)) << "the user's shell is never signalled";
    EXPECT_TRUE(portListens(port));

    // The test's own shell, its loop and its server end with its session.
    ::kill(-dash, SIGKILL);
    reading = false;
    ::close(master);
    // The thread uses `master` and `reading` by reference, so it must end before they go out of
    // scope. Destroying a thread that was not joined would also end the whole test program.
    drain.join();
}

// The server to restart is a tree: npm, then concurrently, then two nodes. Restart must run the
// npm script again, not the two node commands it finds listening.
TEST_F(CliSupervisorTest, RestartRunsTheNpmScriptThatRunsTwoServersAgain)
{
    if (!haveNode() || ::access("/usr/bin/npm", X_OK) != 0)
        GTEST_SKIP() << "npm and node are not installed";
    const int web = freePort();
    const int api = freePort();
    // The ports are spliced between raw strings. With 4001 and 4002 the script reads: concurrently
    // "node web.js 4001" "node api.js 4002".
    dir->write("home/work/" + name + "/package.json",
        R"({"name": "fullstack", "private": true, "scripts": {"dev": "concurrently \"node web.js )"
            + std::to_string(web) + R"(\" \"node api.js )" + std::to_string(api) + R"(\""}})");
    dir->write("home/work/" + name + "/web.js", NodeServer);
    dir->write("home/work/" + name + "/api.js", NodeServer);
    writeExecutable(project / "node_modules/.bin/concurrently", ConcurrentlyStandIn);
    giveTo(dir->path(), user);
    // Keeps npm from checking for a newer version of itself and puts its cache in the test's home.
    const std::map<std::string, std::string> npmEnvironment = { { "npm_config_update_notifier", "false" },
        { "npm_config_cache", (home / ".npm").string() } };
    const pid_t npm = start({ "/usr/bin/npm", "run", "dev" }, project, npmEnvironment);
    ASSERT_TRUE(waitForPort(web, true, 30s) && waitForPort(api, true, 30s)) << "npm run dev did not start both";

    auto result = tarnel({ "restart", name });
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("Restarted " + name + ". Output: ")) << result.out;
    EXPECT_TRUE(waitChild(npm, 10s)) << "the old npm ended";
    ASSERT_TRUE(waitForPort(web, true, 30s) && waitForPort(api, true, 30s));
    // One npm script again, its concurrently running both servers: not two bare nodes.
    std::vector<pid_t> runners;
    // Looks up to 100 times, 100 ms apart, so about ten seconds. Old and new processes may overlap
    // for a while, and only exactly one of each shows that the change is complete.
    for (int look = 0; look < 100; ++look) {
        runners = runningAs("node " + (project / "node_modules/.bin/concurrently").string());
        if (runners.size() == 1 && runningAs("node web.js").size() == 1 && runningAs("node api.js").size() == 1)
            break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(runners.size(), 1u);
    for (const char* server : { "node web.js", "node api.js" }) {
        const auto found = runningAs(server);
        ASSERT_EQ(found.size(), 1u) << server;
        // Any depth will do, since the `sh -c` that starts a server may stand between it and
        // concurrently.
        EXPECT_TRUE(isBelow(found.front(), runners.front())) << server << " runs under concurrently";
    }
    const auto scripts = runningAs("npm run dev");
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_TRUE(isBelow(runners.front(), scripts.front())) << "concurrently runs under the npm script";
}

TEST_F(CliSupervisorTest, AServerOfAnotherUserIsNamedAsSuch)
{
    // Without a separate user, the test's socket and the tool would belong to the same user, and
    // there would be no foreign server to name.
    if (!user.isolated)
        GTEST_SKIP() << "needs root: the test's servers run as a user of their own";
    // This test program runs as root: its socket is root's server.
    int listening = 0;
    // Fills `listening` with the port that was chosen.
    const int fd = listenOnLoopback(AF_INET, listening);
    ASSERT_GE(fd, 0);
    const std::string port = std::to_string(listening);
    for (const char* command : { "stop", "restart" }) {
        SCOPED_TRACE(command);
        auto result = tarnel({ command, port });
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "tarnel: root's process serves port " + port + "; Tarnel can't stop it.\n");
    }
    ::close(fd);
    // Once the socket is closed the same port has no server, so the answer changes from a refusal
    // to no match.
    EXPECT_EQ(tarnel({ "stop", port }).err, "tarnel: no server matches '" + port + "'.\n");
}

// Both projects are called "web", so while both run they are told apart by their parent folder.
// The longer name must keep working after the other project has gone.
TEST_F(CliSupervisorTest, ANameOnceShownKeepsWorkingAndLogsNeverMix)
{
    const auto first = dir->path() / "home/work" / (name + "a") / "web";
    const auto second = dir->path() / "home/work" / (name + "b") / "web";
    for (const auto& folder : { first, second })
        dir->write((folder / "package.json").lexically_relative(dir->path()).string(), R"({"name": "web"})");
    giveTo(dir->path(), user);
    const int firstPort = freePort();
    const int secondPort = freePort();
    startServer(first, firstPort);
    const pid_t other = startServer(second, secondPort);
    const std::string shown = name + "a/web";
    std::vector<std::string> names;
    for (const auto& item : listed())
        names.push_back(item.value("name", ""));
    EXPECT_NE(std::find(names.begin(), names.end(), shown), names.end()) << nlohmann::json(names).dump();

    // Selects by port, which stays clear while the two names clash.
    ASSERT_EQ(tarnel({ "stop", std::to_string(secondPort) }).status, 0);
    // The second server must be gone before the restart, or the name would still be ambiguous and
    // the case not tested.
    EXPECT_TRUE(waitChild(other, 10s));
    // Alone now, it is shown as "web", and still answers to the name it had.
    auto result = tarnel({ "restart", shown });
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(waitForPort(firstPort, true, 20s));
    // The log name is made from the folder's full path. Both folders end in "web", so that part
    // alone would send two projects to one log; the names must differ after the "web-". The port
    // and ".log" follow in the file name.
    const std::string firstLog = ServerControl::logName(first.string());
    EXPECT_NE(result.out.find("/" + firstLog + "-" + std::to_string(firstPort) + ".log"), std::string::npos)
        << result.out;
    EXPECT_NE(firstLog, ServerControl::logName(second.string()));
    EXPECT_TRUE(firstLog.starts_with("web-"));
}

} // namespace
} // namespace tarnel::test
