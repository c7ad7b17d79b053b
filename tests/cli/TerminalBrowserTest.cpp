/*
 * Checks the terminal view of dev servers: the screen drawn for a list of projects, the search
 * filter, the reading of keys and the question asked before a restart. The drawing and search
 * tests fill in projects by hand through server(), and lines() cuts the drawn screen into rows
 * that are compared by index. The restart test starts real child processes instead, because
 * restartQuestion checks the pid and start ticks it is given against the running system; it kills
 * and reaps them when done.
 */
#include "cli/TerminalBrowser.h"

#include "CliRun.h"
#include "cli/TerminalText.h"
#include "platform/ProcFs.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

namespace tarnel {
namespace {

// Builds a project with one process on one port. The pid is 100 plus the last two digits of the
// port, so 3000 and 4000 both give pid 100; a test that needs distinct pids has to set them
// itself. Framework, branch, agents, deploys and leak are left for the test to fill in.
Project server(const std::string& name, int64_t port, uint64_t memory)
{
    Project project;
    project.name = name;
    project.path = "/home/u/work/" + name;
    project.status = ProjectStatus::none();
    ProjectProcess process;
    process.pid = 100 + static_cast<int32_t>(port % 100);
    process.name = "node";
    process.ports = { port };
    process.memory = memory;
    process.command = "npm run dev";
    project.processes.push_back(process);
    return project;
}

// The screen's lines without the clearing prefix.
std::vector<std::string> lines(const std::string& screen)
{
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at = screen.find("\r\n"); at != std::string::npos; at = screen.find("\r\n", from)) {
        out.push_back(screen.substr(from, at - from));
        from = at + 2;
    }
    // What follows the last line feed is kept even when it is empty, so back() is the footer and n
    // line feeds give n + 1 rows.
    out.push_back(screen.substr(from));
    return out;
}

TEST(TerminalBrowserTest, DrawsHeaderRowsDetailsAndFooter)
{
    // Sizes are given in binary but drawn in decimal megabytes: 300 << 20 is 314,572,800 bytes,
    // shown as 315 MB, and api's 104,857,600 bytes show as 105 MB. The header adds the bytes
    // before it rounds, which gives 419 MB and not 420.
    auto web = server("web", 3000, 300ull << 20);
    // Four ports are too many for the 16 characters of their column: the text is cut after `:300`,
    // and the name follows without a gap.
    web.processes[0].ports = { 3000, 3001, 3002, 3003 };
    web.framework = "Vite";
    web.branch = "feature/a-very-long-branch-name";
    web.agents = { AgentLink { AgentLink::Kind::claudeCode, "abc", "Cart", std::nullopt, std::nullopt } };
    web.deploys = { DeployTarget { DeployTarget::Platform::vercel, std::nullopt, std::nullopt, std::nullopt },
        DeployTarget { DeployTarget::Platform::fly, std::nullopt, std::nullopt, std::nullopt } };
    auto api = server("api", 4000, 100ull << 20);
    api.leak = ServerLeak {};

    const std::string screen = drawBrowser({ web, api }, 0, "", false, 120, "/home/u");
    ASSERT_TRUE(screen.starts_with("\x1b[H\x1b[2J"));
    const auto rows = lines(screen.substr(7));
    ASSERT_GE(rows.size(), 9u);
    EXPECT_EQ(rows[0], "\x1b[1m\x1b[38;5;208mTarnel\x1b[0m  \x1b[2m2 dev servers \u00B7 419 MB\x1b[0m");
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2],
        "\x1b[7m :3000 :3001 :300web                     Vite          feature/a-very-long-    315 MB  running\x1b[0m");
    EXPECT_EQ(rows[3], "\x1b[33m :4000           api" + std::string(59, ' ') + "105 MB  leaking\x1b[0m");
    EXPECT_EQ(rows[4], "");
    EXPECT_EQ(rows[5], " \x1b[2m~/work/web\x1b[0m");
    EXPECT_EQ(rows[6], " \x1b[2m$ npm run dev\x1b[0m");
    EXPECT_EQ(rows[7], " \x1b[2mClaude Code \u00B7 Cart  \u00B7  claude --resume 'abc'\x1b[0m");
    EXPECT_EQ(rows[8], " \x1b[2mDeploys to Vercel, Fly.io\x1b[0m");
    EXPECT_EQ(rows.back(),
        " \x1b[2m\u2191\u2193 move   o open   s stop   f force   r restart   c clean up   / search   q quit\x1b[0m");
    EXPECT_EQ(screen.find("\r\n", screen.size() - 2), std::string::npos) << "no line feed after the footer";

    // A leaking row that is selected shows in reverse video, not yellow.
    const auto selected = lines(drawBrowser({ web, api }, 1, "Stop api? y/n", true, 120, "/home/u").substr(7));
    EXPECT_TRUE(selected[3].starts_with("\x1b[7m :4000")) << selected[3];
    // The flag after the message picks its look: a question is drawn in yellow, a notice without
    // colour. Either takes the place of the key help.
    EXPECT_EQ(selected.back(), " \x1b[33mStop api? y/n\x1b[0m");
    EXPECT_EQ(lines(drawBrowser({ web }, 0, "Cancelled.", false, 120, "/home/u")).back(), " Cancelled.");
}

TEST(TerminalBrowserTest, NarrowTerminalsEmptyListsAndOutsideText)
{
    auto web = server("web", 3000, 300ull << 20);
    // A name may hold terminal codes. The escape character is drawn as U+FFFD, which counts
    // towards the 24 characters of the column: 4 + 1 + 3 + 16 end the name at `qui`.
    web.name = "evil\x1b[2Jname-that-is-quite-long";
    const auto narrow = lines(drawBrowser({ web }, 0, "", false, 40, "/home/u").substr(7));
    // Laid out for 60 columns in 59 characters (plus the reverse-video codes): the
    // branch and the kind give way, the name keeps 24 characters and the ports 16.
    EXPECT_EQ(narrow[2], "\x1b[7m :3000           evil\uFFFD[2Jname-that-is-qui   315 MB  running\x1b[0m");
    EXPECT_EQ(narrow[2].find("\x1b[2J"), std::string::npos);

    const auto empty = lines(drawBrowser({}, 0, "", false, 80, "/home/u").substr(7));
    EXPECT_EQ(empty[0], "\x1b[1m\x1b[38;5;208mTarnel\x1b[0m  \x1b[2m0 dev servers \u00B7 0 MB\x1b[0m");
    EXPECT_EQ(empty[2], "  \x1b[2mNo dev servers are running.\x1b[0m");
    EXPECT_EQ(empty.size(), 5u) << "no details without a selection";
}

// At 80 columns the branch and the kind give way, as top drops its columns: memory and status stay whole.
TEST(TerminalBrowserTest, ColumnsGiveWayByPriorityAndASearchKeepsTheMatches)
{
    auto web = server("web", 3000, 300ull << 20);
    web.framework = "Vite";
    web.branch = "feature/a-very-long-branch-name";
    web.leak = ServerLeak {};
    // `kind` and `branch` say whether that column is expected at this width. The key help shrinks
    // too: with three-space gaps it takes 81 characters, so at 80 columns the gaps drop to two and
    // it takes 74. At 60 `f force` and `c clean up` go as well and the wide gaps return, which
    // makes 58.
    struct Case {
        std::size_t width;
        bool kind, branch;
        std::string keys;
    } cases[] = {
        { 120, true, true, "\u2191\u2193 move   o open   s stop   f force   r restart   c clean up   / search   q quit" },
        { 80, true, false, "\u2191\u2193 move  o open  s stop  f force  r restart  c clean up  / search  q quit" },
        { 60, false, false, "\u2191\u2193 move   o open   s stop   r restart   / search   q quit" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        // The footer never reaches the last column, where the terminal would wrap it.
        EXPECT_EQ(lines(drawBrowser({ web }, 0, "", false, c.width, "/home/u")).back(),
            " \x1b[2m" + c.keys + "\x1b[0m");
        // A leaking row is drawn in yellow: the text between its colour codes.
        std::string row = lines(drawBrowser({ web }, 1, "", false, c.width, "/home/u").substr(7))[2];
        ASSERT_TRUE(row.starts_with("\x1b[33m") && row.ends_with("\x1b[0m")) << row;
        row = row.substr(5, row.size() - 9);
        EXPECT_LE(characterCount(row), c.width - 1) << row;
        EXPECT_TRUE(row.ends_with("315 MB  leaking")) << row;
        EXPECT_EQ(row.find("Vite") != std::string::npos, c.kind) << row;
        EXPECT_EQ(row.find("feature/") != std::string::npos, c.branch) << row;
        EXPECT_NE(row.find(":3000"), std::string::npos);
        EXPECT_NE(row.find("web"), std::string::npos);
    }

    auto api = server("api", 4000, 100ull << 20);
    api.branch = "main";
    const std::vector<Project> both { web, api };
    // The text is looked for in name, ports, branch, framework and path, ignoring case. `:300`
    // finds web as part of `:3000`, `4000` works without the colon, and an empty text keeps the
    // whole list in its order.
    struct Search {
        std::string text;
        std::vector<std::string> names;
    } searches[] = { { "", { "web", "api" } }, { "API", { "api" } }, { ":300", { "web" } }, { "4000", { "api" } },
        { "feature", { "web" } }, { "vite", { "web" } }, { "/home/u/work", { "web", "api" } }, { "nothing", {} } };
    for (const auto& search : searches) {
        SCOPED_TRACE(search.text);
        std::vector<std::string> names;
        for (const auto& project : matchingProjects(both, search.text))
            names.push_back(project.name);
        EXPECT_EQ(names, search.names);
    }
}

TEST(TerminalBrowserTest, KeysAreWholeReads)
{
    // One read from the terminal is matched as a whole, not letter by letter: `jj` is not two
    // moves, and a pasted `stop` stops nothing. This also tells a lone escape, which quits, from
    // the escape that begins an arrow key.
    struct Case {
        std::string bytes;
        BrowserKey key;
    };
    const std::vector<Case> cases = {
        { "\x1b[A", BrowserKey::up }, { "k", BrowserKey::up }, { "\x1b[B", BrowserKey::down }, { "j", BrowserKey::down },
        { "o", BrowserKey::open }, { "\r", BrowserKey::open }, { "s", BrowserKey::stop }, { "f", BrowserKey::forceStop },
        { "r", BrowserKey::restart }, { "c", BrowserKey::cleanup }, { "/", BrowserKey::search }, { "q", BrowserKey::quit },
        { "\x1b", BrowserKey::quit }, { "\x03", BrowserKey::quit }, { "S", BrowserKey::other },
        { "jj", BrowserKey::other }, { "stop", BrowserKey::other }, { "\x1b[C", BrowserKey::other },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(browserKey(c.bytes), c.key);
    }
}

// "r" restarts the project's servers alone, named by the commands the restart will run; a
// project whose processes are all the user's own work has nothing to restart.
TEST(TerminalBrowserTest, RestartAsksAboutTheServersCommandsOrSaysWhyNot)
{
    test::TempDir dir;
    // The path is resolved first, so that it still equals the directory found for the process if
    // the temporary folder lies behind a symbolic link.
    const auto folder = std::filesystem::canonical(dir.path());
    const pid_t pid = test::startProgram({ "/bin/sleep", "300" }, folder, { { "PATH", "/usr/bin:/bin" } }, test::RunAs {});
    ASSERT_GT(pid, 0);
    std::optional<PidStat> stat;
    // Until its exec the child still carries the name of the test program, so up to 2 seconds (200
    // rounds of 10 ms) are spent waiting for `sleep` to appear.
    for (int i = 0; i < 200 && !(stat && stat->comm == "sleep"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stat = ProcFs().stat(pid);
    }
    ASSERT_TRUE(stat);

    Project web;
    web.name = "web";
    web.path = folder.string();
    ProjectProcess process;
    process.pid = pid;
    // Pid and start ticks together identify a process, as a pid alone can be reused.
    process.startTicks = stat->startTicks;
    process.name = "sleep";
    process.ports = { 3000 };
    process.server = pid;
    web.processes = { process };

    const RestartQuestion question = restartQuestion(web, "~/logs");
    EXPECT_FALSE(question.refusal);
    ASSERT_EQ(question.launches.size(), 1u);
    EXPECT_EQ(question.launches[0].directory, folder.string());
    EXPECT_NE(question.launches[0].command.find("sleep 300"), std::string::npos) << question.launches[0].command;
    EXPECT_EQ(question.text,
        "Restart `" + question.launches[0].command + "` in web? Its output moves to ~/logs. y/n");

    // The same process as an editor the user works in: not a server, never restarted.
    Project editing = web;
    editing.processes[0].server = 0;
    EXPECT_EQ(restartQuestion(editing, "~/logs").refusal,
        "web runs no server to restart: what runs in its folder is left to you.");
    // A pid that is no longer the process the scan saw.
    Project stale = web;
    // The process is still running at this point, so the refusal comes from the ticks alone and
    // not from a missing pid. The kill has to stay below.
    stale.processes[0].startTicks += 1;
    EXPECT_EQ(restartQuestion(stale, "~/logs").refusal, "Couldn't read how web was started.");

    ::kill(pid, SIGKILL);
    test::waitChild(pid, std::chrono::seconds(5));

    // A shell's script of several lines is asked about on one line, as it would be typed.
    const pid_t shell = test::startProgram({ "/bin/sh", "-c", "sleep 301 &&\n  sleep 302 \\\n 7\n\nsleep 303" },
        folder, { { "PATH", "/usr/bin:/bin" } }, test::RunAs {});
    ASSERT_GT(shell, 0);
    stat.reset();
    for (int i = 0; i < 200 && !(stat && stat->comm == "sh"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stat = ProcFs().stat(shell);
    }
    ASSERT_TRUE(stat);
    Project script = web;
    script.processes[0].pid = shell;
    script.processes[0].startTicks = stat->startTicks;
    script.processes[0].name = "sh";
    script.processes[0].server = shell;
    const RestartQuestion scripted = restartQuestion(script, "~/logs");
    ASSERT_FALSE(scripted.refusal);
    ASSERT_EQ(scripted.launches.size(), 1u);
    EXPECT_NE(scripted.launches[0].command.find('\n'), std::string::npos) << "the command itself keeps its lines";
    EXPECT_EQ(scripted.text,
        "Restart `export PATH='/usr/bin:/bin'; sleep 301 && sleep 302 7; sleep 303` in web? Its output moves to ~/logs. y/n");
    ::kill(shell, SIGKILL);
    test::waitChild(shell, std::chrono::seconds(5));
}

} // namespace
} // namespace tarnel
