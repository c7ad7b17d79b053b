/*
 * Runs the built tarnel program as a child process and compares its exit status, standard output
 * and error output with what users and scripts are meant to see. The CliCommandsTest cases go
 * through the fixture's tarnel(), which adds --cli and the test's own environment, and act on real
 * Python servers started in throwaway project folders. The TarnelExecutable cases start the binary
 * directly, because they check how the first argument, the caller's environment or a failing
 * output changes what it does. The usual path is to take a free port, start a server on it, run a
 * command, then check both the printed text and what became of the process or port. Servers still
 * running at the end are left to the fixture's TearDown.
 */
#include "CliFixture.h"

#include "base/AtomicFile.h"
#include "cli/CommandLineMode.h"
#include "platform/LaunchIdentity.h"
#include "projects/ServerRestart.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <regex>

namespace tarnel::test {
namespace {

using namespace std::chrono_literals;

// The program prints the usage text with one more newline, so the expected text carries it too.
// The misuse cases below compare whole outputs and would fail without it.
const std::string Usage = std::string(usageText) + "\n";

class CliCommandsTest : public CliFixture { };

// Finds the list entry whose folder is exactly this path. The list can also hold servers that the
// test didn't start, so an entry is looked up by folder and not by position. Without a match the
// result is a JSON null, which callers must rule out with is_object() before they read keys. The
// entry is returned as a copy and doesn't depend on the document afterwards.
nlohmann::ordered_json projectIn(const nlohmann::ordered_json& document, const std::filesystem::path& folder)
{
    for (const auto& item : document) {
        if (item.value("folder", "") == folder.string())
            return item;
    }
    return nullptr;
}

TEST_F(CliCommandsTest, UsageErrorsHelpAndVersion)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    };
    const std::string which = "tarnel: which server? Give a port or a project name.\n";
    const std::string help = helpText() + "\n";
    const std::string version = std::string(TARNEL_VERSION) + "\n";
    // Only the beginning of the stop help, cut off right after its "Exit status:" heading. The
    // loop below recognises such texts by their "usage: " start and compares them as a prefix.
    const auto stopHelp = "usage: tarnel stop <port|project> [--force]\n\nStop a server and everything it started.\n"
                          "  --force, -f   at once, without waiting for it to end\n\nExit status:\n";
    // A wrong command line gives the reason, an empty line and then the usage text, all on the
    // error output. A missing target is the exception: it gets the single line in `which`, without
    // the usage.
    const auto misuse = [](const std::string& what) { return "tarnel: " + what + "\n\n" + Usage; };
    // Each row is a name for the trace, the arguments after --cli, the exit status, and the exact
    // output and error text. Status 64 stands for a command line that is wrong in itself, while 1
    // is for a well-formed one that couldn't be carried out, as with `stop 1` in the last row. The
    // rows also fix which rule wins: a help option beats an unknown word, so `frobnicate -h` ends
    // with 0, but `help frobnicate` ends with 64.
    const std::vector<Case> cases = {
        { "help", { "help", "--json" }, 0, help, "" },
        { "--help alone", { "--help" }, 0, help, "" },
        { "-h alone", { "-h" }, 0, help, "" },
        { "version", { "version" }, 0, version, "" },
        { "--version", { "--version" }, 0, version, "" },
        { "--version after a command", { "list", "--version" }, 0, version, "" },
        { "a command's own help, after it", { "stop", "--help" }, 0, stopHelp, "" },
        { "a command's own help, before it", { "-h", "stop" }, 0, stopHelp, "" },
        { "help for a command", { "help", "kill" }, 0, stopHelp, "" },
        { "help for no such command", { "help", "frobnicate" }, 64, "", misuse("no command 'frobnicate'") },
        { "cleanup --help runs nothing", { "cleanup", "--help" }, 0, "usage: tarnel cleanup [--yes]\n", "" },
        { "unknown word", { "frobnicate" }, 64, "", "tarnel: unknown command 'frobnicate'\n\n" + Usage },
        { "unknown word with -h", { "frobnicate", "-h" }, 0, help, "" },
        { "unknown option", { "list", "--jsn" }, 64, "", misuse("unknown option '--jsn'") },
        { "an option of another command", { "open", "--force", "4173" }, 64, "", misuse("unknown option '--force'") },
        { "unknown option, no command", { "--frob" }, 64, "", misuse("unknown option '--frob'") },
        { "stray argument", { "stop", "4173", "extra" }, 64, "", misuse("unexpected argument 'extra'") },
        { "stray argument to list", { "list", "web" }, 64, "", misuse("unexpected argument 'web'") },
        { "stray argument to cleanup", { "cleanup", "-y", "now" }, 64, "", misuse("unexpected argument 'now'") },
        { "words are case-sensitive", { "LIST" }, 64, "", "tarnel: unknown command 'LIST'\n\n" + Usage },
        { "stop without target", { "stop" }, 64, "", which },
        { "kill without target", { "kill", "--force" }, 64, "", which },
        { "restart without target", { "restart" }, 64, "", which },
        { "open without target", { "open" }, 64, "", which },
        { "nothing matches", { "stop", "1" }, 1, "", "tarnel: no server matches '1'.\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = tarnel(c.arguments);
        EXPECT_EQ(result.status, c.status);
        // A command's own help is checked up to its exit statuses, the same lines as the whole help's.
        if (c.out.starts_with("usage: ")) {
            EXPECT_TRUE(result.out.starts_with(c.out)) << result.out;
            EXPECT_TRUE(result.out.ends_with("  64   the command line was wrong\n  127  the tarnel launcher couldn't find Tarnel\n"))
                << result.out;
        } else {
            EXPECT_EQ(result.out, c.out);
        }
        EXPECT_EQ(result.err, c.err);
    }
    // The help names every status the commands end with.
    for (const char* status : { "\n  0    ", "\n  1    ", "\n  3    ", "\n  64   ", "\n  127  " })
        EXPECT_NE(help.find(status), std::string::npos) << status;
}

TEST(TarnelExecutable, TheFirstArgumentPicksTheMode)
{
    const std::string binary = TARNEL_BINARY_DIR "/tarnel";
    // Run as root without pkexec's caller, the scan child must refuse to work.
    auto scan = runProgram({ binary, "--tarnel-lens-scan", "--out", "/nonexistent/result", "--owner", "1000",
                               "--root", "/nonexistent" },
        {}, RunAs {});
    EXPECT_EQ(scan.status, 64);
    EXPECT_TRUE(scan.out.empty());
    auto cli = runProgram({ binary, "--cli", "version" }, {}, RunAs {});
    EXPECT_EQ(cli.status, 0);
    EXPECT_EQ(cli.out, std::string(TARNEL_VERSION) + "\n");
}

// Started through pkexec (as pkexec leaves it: root, PKEXEC_UID naming the caller),
// the program runs the administrator scan and refuses every other mode before it
// acts: no listing as root, no update installed or program started from a folder
// the caller chose.
TEST(TarnelExecutable, StartedThroughPkexecItRunsOnlyTheScan)
{
    const std::string binary = TARNEL_BINARY_DIR "/tarnel";
    TempDir dir;
    // Both folders hold a script that leaves a file named after itself plus ".ran" when it is
    // executed. The checks after the loop can therefore tell whether either script was started,
    // even though a refused command prints nothing about it.
    const std::string folder = (dir.path() / "evil").string();
    dir.write("evil/bin/tarnel", "#!/bin/sh\ntouch \"$0.ran\"\n");
    dir.write("evil.new/bin/tarnel", "#!/bin/sh\ntouch \"$0.ran\"\n");
    ::chmod((dir.path() / "evil/bin/tarnel").c_str(), 0755);
    ::chmod((dir.path() / "evil.new/bin/tarnel").c_str(), 0755);
    // This map is the environment handed to the child, and PKEXEC_UID in it is what marks the run
    // as started through pkexec. The same binary answers `--cli version` normally in the test
    // above, where the variable isn't passed.
    const std::map<std::string, std::string> pkexec { { "PKEXEC_UID", "1000" }, { "PATH", "/usr/bin:/bin" } };
    const std::vector<std::vector<std::string>> refused {
        {},
        { "--cli", "list" },
        { "--cli", "version" },
        { "--tarnel-install", "999999999", folder, "0.1.0", "relaunch" },
        { "--tarnel-updated-from", "0.1.0" },
        { "--help" },
    };
    for (const auto& arguments : refused) {
        // The first row has no arguments, so arguments[0] may only be read after the check for
        // empty.
        SCOPED_TRACE(arguments.empty() ? "(no argument)" : arguments[0]);
        std::vector<std::string> argv { binary };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const auto result = runProgram(argv, pkexec, RunAs {});
        EXPECT_EQ(result.status, GrantedRefusalStatus);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, GrantedRefusalText);
    }
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "evil.new/bin/tarnel")) << "no folder was swapped";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "evil/bin/tarnel.ran"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "evil.new/bin/tarnel.ran"));
    // The scan itself still runs: it answers its own bad request with its own status.
    const auto scan = runProgram({ binary, "--tarnel-lens-scan", "--hidden" }, pkexec, RunAs {});
    // Status 64 with an empty error output shows that the scan itself turned the request down. A
    // refusal of the mode would have printed GrantedRefusalText.
    EXPECT_EQ(scan.status, 64);
    EXPECT_EQ(scan.err, "");
}

// Output that can't be written fails the command: to a full disk, `tarnel list --json > file`
// left a cut-off file and ended with status 0.
TEST(TarnelExecutable, OutputThatCannotBeWrittenFailsTheCommand)
{
    // Both pipe ends are close-on-exec, so the program doesn't inherit them as they are. The copy
    // that dup2 makes on descriptor 2 doesn't have that flag and stays open in the program.
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const pid_t pid = spawnAs({ TARNEL_BINARY_DIR "/tarnel", "--cli", "help" }, {}, RunAs {}, [&] {
        // Every write to /dev/full fails with ENOSPC, which gives a full disk without filling one.
        // The error output goes to the pipe instead, so the message about the failure can still be
        // read.
        const int full = ::open("/dev/full", O_WRONLY);
        ::dup2(full, 1);
        ::dup2(err[1], 2);
    });
    ::close(err[1]);
    // Reading ends when the last write end of the pipe is closed, which is why the parent closes
    // its own copy first; otherwise this loop would wait forever. The pipe is emptied before the
    // child is waited for, so a long message can't block the child on a full pipe.
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = ::read(err[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(got));
    ::close(err[0]);
    EXPECT_EQ(waitChild(pid, std::chrono::seconds(30)), 1);
    EXPECT_EQ(said, "tarnel: couldn't write the output (No space left on device).\n");
}

TEST_F(CliCommandsTest, ListsTheServerAsTableAndJSON)
{
    // An empty list can only be expected when the test has a user of its own. Under a shared
    // account, other dev servers may be running.
    if (user.isolated) {
        // Nothing of this user runs yet.
        EXPECT_EQ(tarnel({ "list" }).out, "No dev servers are running.\n");
        EXPECT_EQ(tarnel({ "list", "--json" }).out, "[]\n");
    }
    const int port = freePort();
    const pid_t server = startServer(project, port);

    // Without a command and without a terminal, the table is printed.
    for (const auto& arguments : { std::vector<std::string> { "list" }, std::vector<std::string> {} }) {
        // Both argument lists must give the same table. runProgram captures the output, so the run
        // without a command has no terminal to draw on.
        auto table = tarnel(arguments);
        EXPECT_EQ(table.status, 0);
        EXPECT_TRUE(table.out.starts_with("PORT ")) << table.out;
        // The port is followed by two blanks and the project name. For port 40001 and project
        // tcli4711 the row contains "40001  tcli4711 ", and the last blank keeps a longer name
        // from matching.
        EXPECT_NE(table.out.find(std::to_string(port) + "  " + name + " "), std::string::npos) << table.out;
        EXPECT_NE(table.out.find("feature/cli-check"), std::string::npos) << table.out;
        EXPECT_EQ(table.out.find(" \n"), std::string::npos) << "no line ends in a blank";
    }

    auto listed = tarnel({ "ls", "--json" });
    ASSERT_EQ(listed.status, 0) << listed.err;
    const auto document = nlohmann::ordered_json::parse(listed.out);
    ASSERT_TRUE(document.is_array());
    const auto item = projectIn(document, project);
    ASSERT_TRUE(item.is_object()) << listed.out;

    // Sorted keys, and exactly the keys whose conditions hold.
    std::vector<std::string> keys;
    // An ordered_json keeps keys in the order they were read, so this loop sees the order the
    // program printed. The plain json type sorts its keys itself and would hide a wrong order.
    for (const auto& [key, value] : item.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
        (std::vector<std::string> { "branch", "command", "cpuPercent", "deploys", "folder", "leaking", "memoryBytes",
            "name", "pid", "ports", "processes", "protected", "runtime", "startedAt", "status", "urls" }));
    EXPECT_EQ(item["name"], name);
    EXPECT_EQ(item["ports"], nlohmann::ordered_json::array({ port }));
    EXPECT_EQ(item["urls"], nlohmann::ordered_json::array({ "http://localhost:" + std::to_string(port) }));
    EXPECT_TRUE(item["memoryBytes"].is_number_unsigned());
    // 1u << 20 is 1048576 bytes, or 1 MiB. A running Python interpreter needs more than that, so a
    // value given in kilobytes or megabytes by mistake would fail here.
    EXPECT_GT(item["memoryBytes"].get<uint64_t>(), 1u << 20);
    EXPECT_TRUE(item["cpuPercent"].is_number());
    EXPECT_TRUE(item["status"] == "running" || item["status"] == "working") << item["status"];
    EXPECT_EQ(item["protected"], false);
    EXPECT_EQ(item["leaking"], false);
    EXPECT_EQ(item["deploys"], nlohmann::ordered_json::array());
    // startServer returns the pid of the Python process itself, so the entry must name that
    // process and not some parent of it.
    EXPECT_EQ(item["pid"], server);
    EXPECT_EQ(item["branch"], "feature/cli-check");
    EXPECT_EQ(item["runtime"], "python");
    EXPECT_NE(item["command"].get<std::string>().find("http.server " + std::to_string(port)), std::string::npos);
    EXPECT_TRUE(std::regex_match(item["startedAt"].get<std::string>(),
        std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    ASSERT_EQ(item["processes"].size(), 1u);
    const auto& process = item["processes"][0];
    std::vector<std::string> processKeys;
    for (const auto& [key, value] : process.items())
        processKeys.push_back(key);
    EXPECT_EQ(processKeys,
        (std::vector<std::string> { "cpuPercent", "isShell", "memoryBytes", "name", "pid", "ports", "role" }));
    EXPECT_EQ(process["pid"], server);
    EXPECT_EQ(process["isShell"], false);
    EXPECT_EQ(process["ports"], nlohmann::ordered_json::array({ port }));
    ASSERT_TRUE(process["role"].is_object());
    EXPECT_EQ(process["role"]["category"], "server");
    // Addresses keep their plain slashes.
    EXPECT_NE(listed.out.find("\"http://localhost:"), std::string::npos);
}

TEST_F(CliCommandsTest, StopsByPortAndByName)
{
    const int firstPort = freePort();
    const pid_t first = startServer(project, firstPort);
    // The target is the port with a plus sign before it, such as "+40001", which must find the
    // same server as the bare number.
    auto byPort = tarnel({ "stop", "+" + std::to_string(firstPort) });
    EXPECT_EQ(byPort.status, 0) << byPort.err;
    EXPECT_EQ(byPort.out, "Stopped " + name + ".\n");
    // The test is the server's parent, so it can wait for the process itself. This only checks
    // that it ended within five seconds, not with which status.
    EXPECT_TRUE(waitChild(first, 5s));

    const int secondPort = freePort();
    const pid_t second = startServer(project, secondPort);
    // Options may stand anywhere (a third word is refused: see UsageErrorsHelpAndVersion).
    auto byName = tarnel({ "-f", "kill", name.substr(0, name.size() - 1) + name.back() });
    EXPECT_EQ(byName.status, 0) << byName.err;
    EXPECT_EQ(byName.out, "Stopped " + name + ".\n");
    auto status = waitChild(second, 5s);
    ASSERT_TRUE(status);
    // waitChild reports death by a signal as 128 plus the signal number, so SIGKILL (9) gives 137.
    // A server that was asked to end first would show another status.
    EXPECT_EQ(*status, 128 + SIGKILL) << "--force kills at once";
}

TEST_F(CliCommandsTest, SeveralMatchesNameThemAll)
{
    // The second name is the first with an "x" added, so the first is contained in both. With pid
    // 4711 the names are tcli4711 and tcli4711x, and the five letters "tcli4" used below match
    // both without being the exact name of either.
    const auto other = makeProject(name + "x", "main");
    const int a = freePort();
    startServer(project, a);
    const int b = freePort();
    startServer(other, b);
    // The exact name wins over a longer one containing it.
    auto exact = tarnel({ "stop", name });
    EXPECT_EQ(exact.status, 0) << exact.err;
    // The port must be seen free before the next line starts a new server on it, or that server
    // could fail to bind.
    EXPECT_TRUE(waitForPort(a, false, 5s));
    startServer(project, a);
    auto both = tarnel({ "stop", name.substr(0, 5) });
    EXPECT_EQ(both.status, 1);
    // The order in which the matches are named isn't fixed, so both orders are accepted.
    EXPECT_TRUE(both.err == "tarnel: '" + name.substr(0, 5) + "' matches " + name + ", " + name + "x; use a port.\n"
        || both.err == "tarnel: '" + name.substr(0, 5) + "' matches " + name + "x, " + name + "; use a port.\n")
        << both.err;
    EXPECT_TRUE(portListens(a) && portListens(b)) << "nothing is stopped";
}

TEST_F(CliCommandsTest, RestartBringsTheServerBack)
{
    const int port = freePort();
    const pid_t server = startServer(project, port);
    auto result = tarnel({ "restart", std::to_string(port) });
    EXPECT_EQ(result.status, 0) << result.err;
    // The log lies below the state folder that environment() passes as XDG_STATE_HOME. Its file
    // name is made from the project folder and the port, so servers of one project on different
    // ports have separate logs.
    const std::string log = (home / ".local/state/tarnel/logs" / (ServerControl::logName(project.string()) + "-" + std::to_string(port) + ".log")).string();
    EXPECT_EQ(result.out, "Restarted " + name + ". Output: " + log + "\n");
    EXPECT_TRUE(waitChild(server, 5s));
    // The port is checked once, without waiting, so restart must not report success before the new
    // server listens.
    EXPECT_TRUE(portListens(port));

    auto listed = nlohmann::ordered_json::parse(tarnel({ "list", "--json" }).out);
    const auto item = projectIn(listed, project);
    ASSERT_TRUE(item.is_object());
    // The same folder is now served by another process. Together with the wait for the old pid,
    // this rules out that the first server was simply left running.
    EXPECT_NE(item["pid"], server);
}

TEST_F(CliCommandsTest, RestartSaysWhenTheServerDoesNotComeBack)
{
    const int port = freePort();
    // The first run leaves its mark in the project folder and serves. The run that restart causes
    // finds the mark and leaves with status 3, which is the number expected in the log line below.
    startScript(project, ServeOnceScript, port);
    auto result = tarnel({ "restart", name });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // With the last lines of the server's log, which say how it ended.
    EXPECT_TRUE(result.err.starts_with("tarnel: " + name + " stopped but couldn't be started again.\nThe last lines of "))
        << result.err;
    EXPECT_NE(result.err.find("\n  tarnel: the server ended (exit status 3).\n"), std::string::npos) << result.err;
}

TEST_F(CliCommandsTest, OpenPassesTheLowestPortAndTheOpenersStatus)
{
    const int port = freePort();
    startServer(project, port);
    const auto record = dir->path() / "opened";
    // As xdg-open says it when no handler is set up: its own lines, then status 3.
    dir->write("bin/xdg-open",
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string()
            + "'\necho 'xdg-open: no method available for opening' >&2\necho 'www-browser: not found'\nexit 3\n");
    ::chmod((dir->path() / "bin/xdg-open").c_str(), 0755);
    // The files just written belong to the account that runs the test. Handing the folder over
    // again lets the test's user create the "opened" record in it.
    giveTo(dir->path(), user);
    auto result = tarnel({ "open", name });
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "");
    const std::string url = "http://localhost:" + std::to_string(port);
    EXPECT_EQ(result.err, "tarnel: couldn't open " + url + ": nothing on this computer opens web pages (no browser is set up).\n");
    std::error_code error;
    // The script writes one line per argument, so a file with just this line shows that the opener
    // got the address and nothing else.
    EXPECT_EQ(::tarnel::readFile(record, error), "http://localhost:" + std::to_string(port) + "\n");
}

TEST_F(CliCommandsTest, CleanupStopsOrphanedServersAfterAsking)
{
    if (!user.isolated)
        GTEST_SKIP() << "a cleanup may only run where it can see nothing but the test's servers";
    const auto [orphan, port, keptPort] = startOrphanAndNeighbour();

    // Only a clear yes may stop anything. A plain no, a word that merely begins with "y", a "y"
    // after a blank and the end of the input without an answer all count as no.
    for (const std::string answer : { "n\n", "ye\n", " y\n", "" }) {
        SCOPED_TRACE("answer '" + answer + "'");
        auto declined = tarnel({ "cleanup" }, answer);
        EXPECT_EQ(declined.status, 1);
        EXPECT_TRUE(declined.out.starts_with("  " + name + "gone  folder deleted  ")) << declined.out;
        EXPECT_TRUE(declined.out.ends_with("Stop it? [y/N] ")) << declined.out;
        EXPECT_TRUE(portListens(port));
    }

    // regex_match has to cover the whole output, so this also shows that --yes leaves out the
    // question.
    auto accepted = tarnel({ "clean", "--yes" });
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_TRUE(std::regex_match(accepted.out,
        std::regex("  " + name + "gone  folder deleted  \\d+ MB\nStopped 1 server\\.\n")))
        << accepted.out;
    EXPECT_TRUE(waitChild(orphan, 5s));
    EXPECT_TRUE(portListens(keptPort)) << "a server in an existing folder stays";

    // The neighbour is still running at this point, so "nothing" means no orphan is left, not that
    // no server is.
    auto again = tarnel({ "cleanup", "-y" });
    EXPECT_EQ(again.out, "Nothing to clean up.\n");
    EXPECT_EQ(again.status, 0);
}

} // namespace
} // namespace tarnel::test
