#include "CliFixture.h"

#include "base/AtomicFile.h"
#include "platform/ProcFs.h"
#include "platform/UserDefaults.h"
#include "projects/ServerRestart.h"
#include "support/LoopbackPort.h"

#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <regex>
#include <thread>

namespace tarnel::test {
namespace {

using namespace std::chrono_literals;

// Servers as developers run them: through npm, in a virtualenv, in a script loop,
// two in one project; and what the command line does with them.
class CliServersTest : public CliFixture {
protected:
    nlohmann::json listed()
    {
        auto result = tarnel({ "list", "--all", "--json" });
        EXPECT_EQ(result.status, 0) << result.err;
        return nlohmann::json::parse(result.out, nullptr, false);
    }

    nlohmann::json projectAt(const std::filesystem::path& folder)
    {
        for (const auto& item : listed()) {
            if (item.value("folder", "") == folder.string())
                return item;
        }
        return nullptr;
    }

    std::string log(int port) const
    {
        return (home / ".local/state/tarnel/logs" / (ServerControl::logName(project.string()) + "-" + std::to_string(port) + ".log")).string();
    }
};

// A loopback port above 49151 that nothing listens on.
int freeHighPort()
{
    for (int port = 50000 + ::getpid() % 9000; port < 65000; ++port) {
        if (loopbackPortIsFree(port))
            return port;
    }
    return 0;
}

const std::string NodeServer = "const port = Number(process.argv[2]);\n"
                               "require('http').createServer((q, s) => s.end('ok')).listen(port, '127.0.0.1');\n";

TEST_F(CliServersTest, NpmRunDevIsRestartedUnderANewPidOnItsPort)
{
    if (::access("/usr/bin/npm", X_OK) != 0 || ::access("/usr/bin/node", X_OK) != 0)
        GTEST_SKIP() << "npm and node are not installed";
    const int port = freePort();
    // A package with a "dev" script and no dependencies: npm runs it offline.
    dir->write("home/work/" + name + "/package.json",
        R"({"name": "npmapp", "private": true, "scripts": {"dev": "node server.js )" + std::to_string(port) + R"("}})");
    dir->write("home/work/" + name + "/server.js", NodeServer);
    giveTo(dir->path(), user);
    const pid_t npm = start({ "/usr/bin/npm", "run", "dev" }, project,
        { { "npm_config_update_notifier", "false" }, { "npm_config_cache", (home / ".npm").string() } });
    ASSERT_TRUE(waitForPort(port, true, 30s)) << "npm run dev did not start the server";
    const auto before = projectAt(project);
    ASSERT_TRUE(before.is_object());

    auto result = tarnel({ "restart", std::to_string(port) });
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Restarted " + name + ". Output: " + log(port) + "\n");
    EXPECT_TRUE(waitChild(npm, 10s)) << "the old npm ended";
    ASSERT_TRUE(waitForPort(port, true, 30s));
    const auto after = projectAt(project);
    ASSERT_TRUE(after.is_object());
    EXPECT_NE(after["pid"], before["pid"]);
    std::error_code error;
    const std::string text = readFile(log(port), error);
    EXPECT_NE(text.find("node server.js " + std::to_string(port)), std::string::npos) << text;

    // A second restart keeps the first run's log beside the new one.
    ASSERT_EQ(tarnel({ "restart", std::to_string(port) }).status, 0);
    EXPECT_TRUE(std::filesystem::exists(log(port) + ".1"));
}

TEST_F(CliServersTest, TwoServersOfAProjectKeepTheirOwnLogs)
{
    const int first = freePort();
    const int second = freePort();
    // Unbuffered, so each server's "Serving HTTP on … port N" reaches its log at once.
    for (int port : { first, second }) {
        start({ python, "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1" }, project,
            { { "PYTHONUNBUFFERED", "1" } });
        ASSERT_TRUE(waitForPort(port, true, 20s));
    }
    auto result = tarnel({ "restart", name });
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(waitForPort(first, true, 20s) && waitForPort(second, true, 20s));
    // Each log is named after the port its own server listens on.
    for (int port : { first, second }) {
        std::string text;
        for (int i = 0; i < 100 && text.find("port " + std::to_string(port)) == std::string::npos; ++i) {
            std::error_code error;
            text = readFile(log(port), error);
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_NE(text.find("port " + std::to_string(port)), std::string::npos) << port << ": " << text;
    }
}

TEST_F(CliServersTest, AServerThatRewroteItsTitleIsNotRestartedAsSomethingElse)
{
    if (::access("/usr/bin/node", X_OK) != 0)
        GTEST_SKIP() << "node is not installed";
    const int port = freePort();
    dir->write("home/work/" + name + "/titled.js", "process.title = 'devserver';\n" + NodeServer);
    giveTo(dir->path(), user);
    const pid_t server = start({ "/usr/bin/node", "titled.js", std::to_string(port) }, project);
    ASSERT_TRUE(waitForPort(port, true, 20s));
    auto result = tarnel({ "restart", std::to_string(port) });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "tarnel: couldn't read how " + name + " was started.\n");
    EXPECT_TRUE(portListens(port)) << "refused before anything was stopped";
    EXPECT_FALSE(waitChild(server, 0ms));
}

TEST_F(CliServersTest, AVirtualenvOnlyModuleSurvivesRestart)
{
    const std::string systemPython = "/usr/bin/python3";
    if (::access(systemPython.c_str(), X_OK) != 0)
        GTEST_SKIP() << "no system python3";
    const auto venv = project / ".venv";
    auto made = runProgram({ systemPython, "-m", "venv", "--without-pip", venv.string() }, environment(), RunAs {});
    if (made.status != 0)
        GTEST_SKIP() << "python3 -m venv failed: " << made.err;
    // A module only the virtualenv has: run by any other python, the import fails.
    std::string sitePackages;
    for (const auto& entry : std::filesystem::directory_iterator(venv / "lib"))
        sitePackages = (entry.path() / "site-packages").string();
    ASSERT_TRUE(std::filesystem::is_directory(sitePackages));
    dir->write(std::filesystem::path(sitePackages).lexically_relative(dir->path()).string() + "/venvonly.py",
        "import http.server, sys\n"
        "http.server.test(HandlerClass=http.server.SimpleHTTPRequestHandler, port=int(sys.argv[1]), "
        "bind='127.0.0.1')\n");
    giveTo(dir->path(), user);
    const int port = freePort();
    // Activated as `source .venv/bin/activate` does, and started by its bare name.
    start({ "/bin/sh", "-c", "exec python -m venvonly " + std::to_string(port) }, project,
        { { "PATH", (venv / "bin").string() + ":/usr/bin:/bin" }, { "VIRTUAL_ENV", venv.string() } });
    ASSERT_TRUE(waitForPort(port, true, 20s));
    auto result = tarnel({ "restart", name });
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(waitForPort(port, true, 20s));
    std::error_code error;
    EXPECT_EQ(readFile(log(port), error).find("No module named"), std::string::npos);
}

TEST_F(CliServersTest, StopByPortEndsThatServerOnly)
{
    const int first = freePort();
    const int second = freePort();
    const pid_t a = startServer(project, first);
    startServer(project, second);
    auto result = tarnel({ "stop", std::to_string(first) });
    EXPECT_EQ(result.status, 0) << result.err;
    // One of two: named by what stopped, not as the whole project.
    EXPECT_TRUE(result.out.starts_with("Stopped ")) << result.out;
    EXPECT_NE(result.out.find("http.server"), std::string::npos) << result.out;
    EXPECT_TRUE(result.out.ends_with(" on port " + std::to_string(first) + " in " + name + ".\n")) << result.out;
    EXPECT_TRUE(waitChild(a, 10s));
    EXPECT_TRUE(portListens(second)) << "the project's other server keeps running";
    // Its last server: the project stopped.
    auto last = tarnel({ "stop", std::to_string(second) });
    EXPECT_EQ(last.out, "Stopped " + name + ".\n") << last.err;

    // A port above the listed range can still be named.
    const int high = freeHighPort();
    ASSERT_NE(high, 0);
    const pid_t h = startServer(project, high);
    auto highStop = tarnel({ "stop", std::to_string(high) });
    EXPECT_EQ(highStop.status, 0) << highStop.err;
    EXPECT_TRUE(waitChild(h, 10s));
}

TEST_F(CliServersTest, AScriptLoopIsStoppedForGood)
{
    const int port = freePort();
    dir->write("home/work/" + name + "/dev.sh",
        "while true; do \"" + python + "\" -m http.server " + std::to_string(port)
            + " --bind 127.0.0.1; sleep 0.2; done\n");
    giveTo(dir->path(), user);
    const pid_t loop = start({ "/bin/bash", "./dev.sh" }, project);
    ASSERT_TRUE(waitForPort(port, true, 20s));
    auto result = tarnel({ "stop", std::to_string(port) });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(waitChild(loop, 10s)) << "the loop itself ended, so nothing comes back";
    EXPECT_TRUE(waitForPort(port, false, 10s));
}

TEST_F(CliServersTest, EmptyAndPartialTargets)
{
    const int port = freePort();
    const pid_t server = startServer(project, port);
    const std::string which = "tarnel: which server? Give a port or a project name.\n";
    for (const std::string blank : { "", " " }) {
        auto empty = tarnel({ "stop", blank });
        EXPECT_EQ(empty.status, 64);
        EXPECT_EQ(empty.err, which);
    }
    const std::string part = name.substr(0, name.size() - 2);
    for (const char* verb : { "stop", "restart" }) {
        SCOPED_TRACE(verb);
        auto partial = tarnel({ verb, part });
        EXPECT_EQ(partial.status, 1);
        EXPECT_EQ(partial.err, "tarnel: '" + part + "' is only part of the name " + name
                + "; give the whole name or a port, or add --force.\n");
        EXPECT_TRUE(portListens(port));
    }
    auto forced = tarnel({ "stop", part, "--force" });
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(waitChild(server, 10s));
}

TEST_F(CliServersTest, CleanupLeavesAProcessWithoutADevRoleInADeletedFolder)
{
    if (!user.isolated)
        GTEST_SKIP() << "a cleanup may only run where it can see nothing but the test's servers";
    const auto doomed = makeProject(name + "gone", "main");
    const pid_t waiting = start({ "/bin/sleep", "300" }, doomed);
    // Seen by the scan in its folder before the folder goes.
    for (int i = 0; i < 100 && !projectAt(doomed).is_object(); ++i)
        std::this_thread::sleep_for(100ms);
    std::filesystem::remove_all(doomed);
    auto item = projectAt(doomed);
    ASSERT_TRUE(item.is_object());
    auto result = tarnel({ "cleanup", "--yes" });
    EXPECT_EQ(result.out, "Nothing to clean up.\n");
    EXPECT_FALSE(waitChild(waiting, 0ms)) << "still running";
}

TEST_F(CliServersTest, AFolderInAnotherMountNamespaceIsNotDeleted)
{
    if (!user.isolated || ::access("/usr/bin/unshare", X_OK) != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root, unshare and setpriv";
    const int port = freePort();
    const auto mountPoint = project / "mnt";
    std::filesystem::create_directories(mountPoint);
    giveTo(dir->path(), user);
    // A folder that exists only in the server's own mount namespace.
    const std::string script = "mount -t tmpfs none '" + mountPoint.string() + "' && mkdir '" + mountPoint.string()
        + "/inner' && cd '" + mountPoint.string() + "/inner' && exec setpriv --reuid=" + std::to_string(user.uid)
        + " --regid=" + std::to_string(user.gid) + " --clear-groups " + python + " -m http.server "
        + std::to_string(port) + " --bind 127.0.0.1";
    const pid_t server = startProgram({ "/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script },
        project, environment(), RunAs {});
    started.push_back(server);
    ASSERT_TRUE(waitForPort(port, true, 20s));
    const auto item = projectAt(mountPoint / "inner");
    ASSERT_TRUE(item.is_object()) << listed().dump();
    EXPECT_EQ(item["status"].get<std::string>().find("deleted"), std::string::npos);
    auto table = tarnel({ "list" });
    EXPECT_EQ(table.out.find("folder deleted"), std::string::npos) << table.out;
    EXPECT_EQ(tarnel({ "cleanup", "--yes" }).out, "Nothing to clean up.\n");
    EXPECT_TRUE(portListens(port));
}

TEST_F(CliServersTest, IdleIsKnownAcrossRuns)
{
    UserDefaults(home / ".config/tarnel/defaults.json").setValues({ { "idleMinutes", 1 } });
    giveTo(dir->path(), user);
    const int port = freePort();
    // A server asleep in accept: http.server wakes twice a second, which a loaded
    // machine can bill as work between two runs.
    start({ python, "-c",
              "import socket; s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); "
              "s.bind(('127.0.0.1', "
                  + std::to_string(port) + ")); s.listen(); s.accept()" },
        project);
    ASSERT_TRUE(waitForPort(port, true, 20s));
    // Once its start is over: on a busy machine the interpreter may still be loading.
    const auto seen = projectAt(project);
    ASSERT_TRUE(seen.is_object());
    const auto ticks = [pid = seen["pid"].get<int32_t>()] {
        const auto stat = ProcFs().stat(pid);
        return stat ? stat->userTicks + stat->systemTicks : 0;
    };
    // Quiet for two seconds in a row: a starved interpreter can stand still for
    // half a second and then go on loading.
    for (int look = 0, still = 0; look < 240 && still < 4; ++look) {
        const auto before = ticks();
        std::this_thread::sleep_for(500ms);
        still = ticks() == before ? still + 1 : 0;
    }
    // The start was busy, and a run says so of the time since the last look:
    // one more look closes it.
    ASSERT_TRUE(projectAt(project).is_object());
    // An untouched server reads the same in two runs: one clock tick is no work.
    const auto first = projectAt(project);
    const auto second = projectAt(project);
    ASSERT_TRUE(first.is_object() && second.is_object());
    EXPECT_EQ(first["status"], "running");
    EXPECT_EQ(second["status"], "running");

    // The runs' observations, kept by pid and start time; as if they were made 20 minutes ago.
    const auto file = home / ".local/state/tarnel/server-activity.json";
    std::error_code error;
    auto state = nlohmann::json::parse(readFile(file, error), nullptr, false);
    ASSERT_TRUE(state.is_object()) << error.message();
    bool found = false;
    for (auto& entry : state["processes"]) {
        found = found || entry["pid"] == first["pid"];
        for (const char* key : { "seen", "firstSeen", "active" }) {
            if (entry.contains(key))
                entry[key] = entry[key].get<double>() - 1200;
        }
    }
    ASSERT_TRUE(found) << state.dump();
    ASSERT_FALSE(writeFileAtomically(file, state.dump()));
    giveTo(dir->path(), user);
    const auto later = projectAt(project);
    EXPECT_EQ(later["status"], "idle") << later.dump();
    auto cleanup = tarnel({ "cleanup" }, "n\n");
    EXPECT_NE(cleanup.out.find("  " + name + "  idle  "), std::string::npos) << cleanup.out;
    EXPECT_TRUE(portListens(port));
}

TEST_F(CliServersTest, MonorepoPackagesOfOneNameAreToldApart)
{
    const auto shop = home / "work" / (name + "shop");
    dir->write((shop / ".git/HEAD").lexically_relative(dir->path()).string(), "ref: refs/heads/checkout\n");
    for (const char* package : { "apps/web", "admin/web" })
        dir->write((shop / package / "package.json").lexically_relative(dir->path()).string(), R"({"name": "web"})");
    giveTo(dir->path(), user);
    const int apps = freePort();
    const int admin = freePort();
    startServer(shop / "apps/web", apps);
    const pid_t adminServer = startServer(shop / "admin/web", admin);
    const auto appsItem = projectAt(shop / "apps/web");
    const auto adminItem = projectAt(shop / "admin/web");
    ASSERT_TRUE(appsItem.is_object() && adminItem.is_object());
    EXPECT_EQ(appsItem["name"], "apps/web");
    EXPECT_EQ(adminItem["name"], "admin/web");
    EXPECT_EQ(appsItem["branch"], "checkout") << "from the enclosing repository";
    auto result = tarnel({ "stop", "admin/web" });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(waitChild(adminServer, 10s));
    EXPECT_TRUE(portListens(apps));
}

// A script outside the project that started the server from a subshell and
// ended, as a start-everything script does: a restart runs the server's own
// command again, not the script, which would start all it starts once more.
TEST_F(CliServersTest, ARestartLeavesAsideTheScriptThatStartedTheServer)
{
    const int port = freePort();
    const auto runs = dir->path() / "runs";
    const auto script = dir->write("start-all.sh",
        "echo ran >> '" + runs.string() + "'\n( cd '" + project.string() + "' && " + python + " -m http.server "
            + std::to_string(port) + " --bind 127.0.0.1 >/dev/null 2>&1 & )\n");
    giveTo(dir->path(), user);
    // As from a terminal: the script leads a process group of its own.
    const pid_t launcher = start({ "/usr/bin/setsid", "/bin/bash", script.string() }, dir->path());
    ASSERT_EQ(waitChild(launcher, 20s), 0);
    ASSERT_TRUE(waitForPort(port, true, 20s));
    auto result = tarnel({ "restart", name });
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(waitForPort(port, true, 20s));
    std::error_code error;
    EXPECT_EQ(readFile(runs, error), "ran\n");
}

// A server that forked a helper after filling 96 MB: the pages are the two
// processes' together, counted once, as the window counts them.
const std::string ForkedServerScript = R"(import http.server, os, sys
port = int(sys.argv[1])
ballast = b'x' * (96 << 20)
r, w = os.pipe()
if os.fork() == 0:
    os.close(w)
    os.read(r, 1)  # until the server ends
    os._exit(0)
os.close(r)
http.server.HTTPServer(('127.0.0.1', port), http.server.SimpleHTTPRequestHandler).serve_forever()
)";

TEST_F(CliServersTest, SharedPagesCountOnceInAProjectsMemory)
{
    const int port = freePort();
    startScript(project, ForkedServerScript, port);
    const auto seen = projectAt(project);
    ASSERT_TRUE(seen.is_object());
    ASSERT_GE(seen["processes"].size(), 2u) << seen.dump();
    const uint64_t memory = seen["memoryBytes"].get<uint64_t>();
    // Each process holds the 96 MB resident; their own shares add up to it once.
    EXPECT_GT(memory, uint64_t(96) << 20) << seen.dump();
    EXPECT_LT(memory, uint64_t(150) << 20) << seen.dump();
}

} // namespace
} // namespace tarnel::test
