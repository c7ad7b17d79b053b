/*
 * Checks the pure parts of the command line: reading settings, wording a status, sorting and
 * printing projects as a table or JSON, finding a target, splitting arguments and making text fit
 * for a terminal. Two small builders make processes and projects in memory, so no running server
 * is needed and each expected number can be worked out from the test itself. The settings test is
 * the exception in going through a file, in a folder made afresh for each case. Tests with many
 * inputs run a table of cases, and the case's label is traced so that a failure names its input.
 * The tests share no state and may run in any order.
 */
#include "cli/CliScan.h"
#include "cli/CommandLineMode.h"
#include "cli/ServerCommands.h"
#include "cli/ServerList.h"
#include "cli/TerminalText.h"
#include "platform/UserDefaults.h"

#include "support/TempDir.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

namespace tarnel {
namespace {

using namespace std::chrono_literals;

// Memory is in bytes and cpu is a share of one, not a percentage: 0.123456 is expected as 12.35 in
// the JSON. Fields not passed here, such as the start time, role and command, keep their defaults,
// and tests set them afterwards where they matter.
ProjectProcess process(int32_t pid, std::string name, std::vector<int64_t> ports, uint64_t memory, double cpu = 0)
{
    ProjectProcess p;
    p.pid = pid;
    p.name = std::move(name);
    p.ports = std::move(ports);
    p.memory = memory;
    p.cpu = cpu;
    return p;
}

Project project(std::string name, std::vector<ProjectProcess> processes)
{
    Project p;
    // Copied rather than moved, because the next line still needs the name to build the path.
    p.name = name;
    p.path = "/home/u/work/" + name;
    p.processes = std::move(processes);
    // The neutral status, which the tests expect to read as "running". A test that wants another
    // word has to set the status itself.
    p.status = ProjectStatus::none();
    return p;
}

// The ordered JSON type keeps keys in the order they were inserted, so comparing this list checks
// the order of the keys as well as their presence.
std::vector<std::string> keysOf(const nlohmann::ordered_json& object)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// Each case stores raw values and checks what is read back. Ports out of range are pulled to the
// nearest valid one (0 to 1, 70000 to 65535), and an upper port below the lower is raised to it,
// so 8000 and 3000 give 8000 to 8000. Protected names come back in lower case and replace the
// built-in list instead of adding to it.
TEST(CliSettingsTest, ReadsTheApplicationsKeysWithTheirDefaultsAndLimits)
{
    struct Case {
        const char* name;
        nlohmann::json::object_t stored;
        std::function<void(const ProjectSettings&)> check;
    };
    const std::vector<Case> cases = {
        { "nothing stored", {},
            [](const ProjectSettings& s) {
                // Stored in minutes but read in seconds: the default of 1800 is 30 minutes, and
                // the 5 minutes stored in a later case give 300.
                EXPECT_EQ(s.idleAfter, 1800);
                EXPECT_EQ(s.cleanupMode, CleanupMode::ask);
                EXPECT_TRUE(s.cleanupWorktrees);
                EXPECT_EQ(s.protectedNames, defaultProtectedProcesses());
                // The line above compares the list with its own source and would pass whatever it
                // held. The count makes a change to the built-in list show up here.
                EXPECT_EQ(s.protectedNames.size(), 8u);
                EXPECT_EQ(s.portRange, (PortRange { 1, 49151 }));
                EXPECT_TRUE(s.leakEnabled);
                // Sizes are decimal: 2 GB is 2 * 10^9 bytes, not 2 * 2^30, and growth is counted
                // in units of 10^6.
                EXPECT_EQ(s.leakBytes, 2000000000u);
                EXPECT_EQ(s.growthBytes, 500000000u);
                EXPECT_TRUE(s.linkAgents);
            } },
        { "cleanup words are exact", { { "serverCleanup", "Automatic" } },
            [](const ProjectSettings& s) { EXPECT_EQ(s.cleanupMode, CleanupMode::ask); } },
        { "cleanup automatic", { { "serverCleanup", "automatic" }, { "idleMinutes", 5 } },
            [](const ProjectSettings& s) {
                EXPECT_EQ(s.cleanupMode, CleanupMode::automatic);
                EXPECT_EQ(s.idleAfter, 300);
            } },
        { "ports clamped", { { "serverPortMin", 0 }, { "serverPortMax", 70000 } },
            [](const ProjectSettings& s) { EXPECT_EQ(s.portRange, (PortRange { 1, 65535 })); } },
        { "upper below lower", { { "serverPortMin", 8000 }, { "serverPortMax", 3000 } },
            [](const ProjectSettings& s) { EXPECT_EQ(s.portRange, (PortRange { 8000, 8000 })); } },
        { "protected list replaces the built-in one", { { "protectedProcesses", { "Postgres", "Node" } } },
            [](const ProjectSettings& s) { EXPECT_EQ(s.protectedNames, (std::set<std::string> { "node", "postgres" })); } },
        { "no floor under the leak size", { { "serverLeakGB", 0 }, { "serverGrowthMB", 0 } },
            [](const ProjectSettings& s) {
                // Zero is a valid size and must not be taken for a missing value, which would
                // bring back the 2 GB default.
                EXPECT_EQ(s.leakBytes, 0u);
                EXPECT_EQ(s.growthBytes, 0u);
            } },
        { "half a gigabyte", { { "serverLeakGB", 0.5 } },
            [](const ProjectSettings& s) { EXPECT_EQ(s.leakBytes, 500000000u); } },
        { "sizes no byte count holds fall back", { { "serverLeakGB", 1e300 }, { "serverGrowthMB", -5 } },
            [](const ProjectSettings& s) {
                // Unlike the ports, these are not pulled to a limit: 1e300 GB is beyond a 64-bit
                // byte count and -5 is negative, so both give the default.
                EXPECT_EQ(s.leakBytes, 2000000000u);
                EXPECT_EQ(s.growthBytes, 500000000u);
            } },
        { "wrong types give defaults", { { "idleMinutes", "ten" }, { "cleanupWorktrees", "no" }, { "linkAgents", "no" } },
            [](const ProjectSettings& s) {
                // A value of the wrong type counts as not stored. The string "no" is not read as
                // false, so both switches stay on.
                EXPECT_EQ(s.idleAfter, 1800);
                EXPECT_TRUE(s.cleanupWorktrees);
                EXPECT_TRUE(s.linkAgents);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the values stored by one from reaching the next.
        test::TempDir dir;
        UserDefaults defaults(dir.path() / "defaults.json");
        if (!c.stored.empty())
            defaults.setValues(c.stored);
        c.check(readProjectSettings(defaults));
    }
}

// The words come in a fixed order: protected, the orphan reason, leaking, then the activity.
// "running" stands in only when there is no other word, so a removed worktree with a neutral
// status reads just "worktree removed".
TEST(CliStatusTest, StatusWordsInTheirOrder)
{
    const Date now = currentDate();
    struct Case {
        const char* name;
        std::function<void(Project&)> change;
        std::string words;
    };
    const std::vector<Case> cases = {
        { "plain", [](Project&) {}, "running" },
        { "protected idle", [&](Project& p) { p.isProtected = true; p.status = ProjectStatus::idle(now); }, "protected, idle" },
        { "all four",
            [&](Project& p) {
                p.isProtected = true;
                p.orphan = OrphanReason::folderDeleted;
                p.leak = ServerLeak {};
                p.status = ProjectStatus::idle(now);
            },
            "protected, folder deleted, leaking, idle" },
        { "worktree removed, running", [](Project& p) { p.orphan = OrphanReason::worktreeRemoved; }, "worktree removed" },
        { "barely used", [&](Project& p) { p.status = ProjectStatus::barelyUsed(now); }, "barely used" },
        { "working", [](Project& p) { p.status = ProjectStatus::working(); }, "working" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project p = project("web", { process(10, "node", { 3000 }, 1) });
        c.change(p);
        EXPECT_EQ(statusLabels(p), c.words);
    }
}

TEST(CliListTest, ProjectsWithPortsLargestFirstInAStableOrder)
{
    // The sizes are chosen to give one clear order and one tie: d has 200, a and c both 100, and
    // b, the largest with 500, has no port.
    const auto a = project("a", { process(1, "node", { 3000 }, 100) });
    const auto b = project("b", { process(2, "node", {}, 500) });
    const auto c = project("c", { process(3, "node", { 3001 }, 100) });
    const auto d = project("d", { process(4, "node", { 3002 }, 200) });
    auto names = [](const std::vector<Project>& projects) {
        std::string text;
        for (const auto& p : projects)
            text += p.name;
        return text;
    };
    // Without the flag b is left out despite its size, and a stays before c in their tie. With the
    // flag b is let in and comes first.
    EXPECT_EQ(names(cliProjects({ a, b, c, d }, false)), "dac");
    EXPECT_EQ(names(cliProjects({ a, b, c, d }, true)), "bdac");
}

TEST(CliListTest, TableColumnsAndCells)
{
    const Date now = currentDate();
    // The ports are given out of order on purpose, as the table has to sort them. Both processes
    // count towards the row: 300 * 2^20 bytes are 314572800, shown as 315 MB, and twice 0.123456
    // rounds to 25%.
    auto web = project("web", { process(10, "node", { 3001, 3000 }, 200ull << 20, 0.123456),
                                 process(11, "node", {}, 100ull << 20, 0.123456) });
    // 3720 seconds are 62 minutes, shown as "1h 2m".
    web.processes[0].started = now - 3720s;
    web.framework = "Vite";
    web.branch = "main";
    // The escape and bell characters would let a project name set the terminal's title. Each
    // becomes one replacement character, which takes three bytes but one column, so the widths
    // have to be counted in characters for the next columns to line up.
    auto quiet = project("jobs\x1b]0;pwned\x07", { process(20, "python3", {}, 5ull << 20) });
    // With no framework set, the KIND column falls back to this; the row above shows its
    // framework, Vite.
    quiet.kind = "python";
    quiet.status = ProjectStatus::idle(now);

    const auto lines = listTable({ web, quiet }, now);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "PORT       PROJECT         KIND    BRANCH  MEMORY  CPU  UP     STATUS");
    EXPECT_EQ(lines[1], "3000,3001  web             Vite    main    315 MB  25%  1h 2m  running");
    // Control characters from outside never reach the terminal.
    EXPECT_EQ(lines[2], "           jobs\uFFFD]0;pwned\uFFFD  python          5 MB    0%          idle");
}

TEST(CliListTest, JSONDocumentKeysAndPresence)
{
    auto web = project("web", { process(10, "node", { 3000, 3001 }, 1000, 0.123456),
                                 process(11, "sh", {}, 10) });
    web.processes[1].isShell = true;
    web.processes[0].command = "npm run dev";
    web.processes[0].role = ProcessRole { ProcessRole::Category::server, "Dev server", "Safe to stop.", "dev server" };
    // The fraction is dropped, not rounded: .7 would otherwise move the expected time from second
    // 20 to 21.
    web.processes[0].started = dateFromSecondsSince1970(1700000000.7);
    web.branch = "main";
    web.kind = "node";
    web.orphan = OrphanReason::folderDeleted;
    // The project is both orphaned and idle. With this off, the cleanup reason is "idle"; switched
    // on further down, "orphaned" takes precedence although the project is still idle.
    web.orphanCleanup = false;
    web.isIdleServer = true;
    web.deploys = { DeployTarget { DeployTarget::Platform::vercel, "shop", "https://vercel.com/x/shop", std::nullopt } };
    web.agents = { AgentLink { AgentLink::Kind::claudeCode, "abc-123", "Fix the cart", "/w", std::nullopt },
        AgentLink { AgentLink::Kind::conductor, std::nullopt, std::nullopt, std::nullopt, "tokyo" } };

    const auto object = projectJSON(web);
    // The keys are in alphabetical order, and "framework" is missing because none was set. Adding
    // a key to the document means adding it here in its place.
    EXPECT_EQ(keysOf(object),
        (std::vector<std::string> { "agents", "branch", "cleanup", "command", "cpuPercent", "deploys", "folder",
            "leaking", "memoryBytes", "name", "orphaned", "pid", "ports", "processes", "protected", "runtime",
            "session", "startedAt", "status", "urls" }));
    EXPECT_EQ(object["urls"], nlohmann::ordered_json::array({ "http://localhost:3000", "http://localhost:3001" }));
    EXPECT_EQ(object["memoryBytes"], 1010u);
    // 0.123456 becomes 12.3456 percent, kept to two decimals.
    EXPECT_DOUBLE_EQ(object["cpuPercent"].get<double>(), 12.35);
    EXPECT_EQ(object["orphaned"], "folder-deleted");
    EXPECT_EQ(object["cleanup"], "idle");
    // The pid, command and start time are those of the process that holds the ports, not of the
    // shell beside it.
    EXPECT_EQ(object["pid"], 10);
    EXPECT_EQ(object["startedAt"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(object["status"], "running");
    EXPECT_EQ(object["agents"].size(), 2u);
    // The session repeats the first of the agents, so their order matters to a reader of the
    // document.
    EXPECT_EQ(object["session"], object["agents"][0]);
    EXPECT_EQ(keysOf(object["session"]), (std::vector<std::string> { "agent", "id", "resume", "title" }));
    EXPECT_EQ(object["session"]["agent"], "Claude Code");
    EXPECT_EQ(object["agents"][1], (nlohmann::ordered_json { { "agent", "Conductor" }, { "workspace", "tokyo" } }));
    EXPECT_EQ(object["deploys"][0],
        (nlohmann::ordered_json { { "dashboard", "https://vercel.com/x/shop" }, { "name", "shop" }, { "platform", "Vercel" } }));
    EXPECT_EQ(keysOf(object["processes"][0]),
        (std::vector<std::string> { "cpuPercent", "isShell", "memoryBytes", "name", "pid", "ports", "role" }));
    EXPECT_EQ(object["processes"][0]["role"],
        (nlohmann::ordered_json { { "category", "server" }, { "detail", "Safe to stop." }, { "title", "Dev server" } }));
    // A process without a role keeps the key with a null value, whereas a project leaves out the
    // keys it has no value for.
    EXPECT_TRUE(object["processes"][1]["role"].is_null());

    // A project without ports, agents or an orphan has none of their keys.
    auto tool = project("tool", { process(30, "make", {}, 10) });
    const auto plain = projectJSON(tool);
    for (const char* key : { "pid", "branch", "framework", "runtime", "command", "startedAt", "orphaned", "cleanup",
             "agents", "session" })
        EXPECT_FALSE(plain.contains(key)) << key;
    web.orphanCleanup = true;
    EXPECT_EQ(projectJSON(web)["cleanup"], "orphaned");

    // Slashes stay plain and a name that is not UTF-8 does not lose the document.
    tool.name = "bad\xff";
    // By default nlohmann's dump throws on a byte that is not UTF-8, so one bad name could cost
    // the whole list. Here it has to come out as a replacement character.
    const std::string text = listJSONText({ web, tool });
    EXPECT_NE(text.find("\"http://localhost:3000\""), std::string::npos);
    EXPECT_NE(text.find("bad\uFFFD"), std::string::npos);
    // No projects still give a valid, empty array, so a script can parse the output without a
    // special case.
    EXPECT_EQ(listJSONText({}), "[]");
}

// A target that reads as a number is compared with ports alone, so "3000" finds web and webapp,
// through its second port, but not the project of that name. Other words ignore case: an exact
// name wins, so "Web" does not also give webapp, and otherwise any part of a name will do, as "PI"
// in api. A number too large for 64 bits matches nothing instead of failing.
TEST(CliTargetTest, NumbersMatchPortsAndWordsMatchNames)
{
    const std::vector<Project> candidates = {
        project("web", { process(1, "node", { 3000 }, 1) }),
        project("webapp", { process(2, "node", { 5173, 3000 }, 1) }),
        project("3000", { process(3, "node", { 8080 }, 1) }),
        project("api", { process(4, "node", { 4000 }, 1) }),
    };
    struct Case {
        const char* target;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        { "3000", { "web", "webapp" } },
        { "+4000", { "api" } },
        { "-4000", {} },
        { "8081", {} },
        { "Web", { "web" } },
        { "we", { "web", "webapp" } },
        { "PI", { "api" } },
        { "99999999999999999999", {} },
        { "nothing", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        std::vector<std::string> names;
        for (const auto& match : resolveTarget(c.target, candidates))
            names.push_back(match.name);
        EXPECT_EQ(names, c.names);
    }
}

TEST(CliArgumentsTest, LaunchTestAndOptionSplit)
{
    const char* cli[] = { "tarnel", "--cli", "list" };
    const char* scan[] = { "tarnel", "--tarnel-lens-scan" };
    const char* glued[] = { "tarnel", "--cli=1" };
    const char* third[] = { "tarnel", "list", "--cli" };
    // There is no second element here, not even a closing null, so the argument count has to be
    // checked before the first argument is looked at.
    const char* alone[] = { "tarnel" };
    // The flag counts only as the whole first argument: glued to a value or in second place it
    // does not start the command line mode.
    EXPECT_TRUE(isCommandLineLaunch(3, cli));
    EXPECT_TRUE(isCommandLineLaunch(2, scan));
    EXPECT_FALSE(isCommandLineLaunch(2, glued));
    EXPECT_FALSE(isCommandLineLaunch(3, third));
    EXPECT_FALSE(isCommandLineLaunch(1, alone));

    // Options are picked out wherever they stand, and a lone "-" counts as one. The remaining
    // words keep their order, since the first is the command and the rest are its targets.
    const auto split = splitArguments({ "-f", "stop", "-", "3000", "--json", "web" });
    EXPECT_EQ(split.options, (std::set<std::string> { "-", "-f", "--json" }));
    EXPECT_EQ(split.positional, (std::vector<std::string> { "stop", "3000", "web" }));
    EXPECT_EQ(usageText.size(), 525u) << "the 520 bytes with \"computer\" for \"Mac\"";
}

TEST(CliTextTest, TerminalSafeText)
{
    // Well-formed text beyond ASCII passes unchanged, here an accented letter and an arrow.
    EXPECT_EQ(terminalSafe("caf\xc3\xa9 \xe2\x86\x91"), "caf\xc3\xa9 \xe2\x86\x91");
    EXPECT_EQ(terminalSafe("a\x1b[2Jb\tc\x7f"), "a\uFFFD[2Jb\uFFFDc\uFFFD");
    // U+009B is the one-character form of escape and "[", and valid UTF-8, so a check for bytes
    // below 0x20 would miss it. The literal is in two pieces because the hex escape would
    // otherwise take in the digits 31.
    EXPECT_EQ(terminalSafe("\xc2\x9b" "31m"), "\uFFFD31m");
    EXPECT_EQ(terminalSafe("\xff"), "\uFFFD");
    // Direction overrides, embeddings, isolates and marks; arrows and quotes beside them stay.
    EXPECT_EQ(terminalSafe("a\u202Egnp.exe\u202C"), "a\uFFFDgnp.exe\uFFFD");
    EXPECT_EQ(terminalSafe("\u200E\u200F\u202A\u202B\u202D\u2066\u2067\u2068\u2069\u061C"),
        "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(terminalSafe("\u2019\u2192\u2026\u0627"), "\u2019\u2192\u2026\u0627");
    // Width is counted in characters: this word has three in five bytes, so it needs two blanks,
    // where a byte count would add none.
    EXPECT_EQ(padOrCut("\u00e9t\u00e9", 5), "\u00e9t\u00e9  ");
    EXPECT_EQ(padOrCut("abcdef", 3), "abc");
    EXPECT_EQ(rightAligned("12 MB", 9), "    12 MB");
    // Every occurrence of the home folder is shortened, including one at the end with no slash
    // after it.
    EXPECT_EQ(withTilde("/home/u/w and /home/u", "/home/u"), "~/w and ~");
}

} // namespace
} // namespace tarnel
