/*
 * Checks the rules behind the app list without building a widget: which apps and processes a
 * search keeps, how they rank, how many rows show, what the detail line says, and how the list
 * mode is stored. Most tests are tables of inputs and expected results run through one loop, with
 * the input attached to each failure. The ranking functions return pointers or rows that refer to
 * processes, so two helpers flatten them to names and pids that can be compared in order.
 */
#include "ui/apps/AppListRules.h"

#include "platform/UserDefaults.h"
#include "support/TempDir.h"
#include "ui/apps/AppListFixtures.h"

#include <gtest/gtest.h>

#include <locale>

namespace tarnel::test {
namespace {

std::vector<std::string> names(const std::vector<const AppUsage*>& apps)
{
    std::vector<std::string> out;
    for (const AppUsage* a : apps)
        out.push_back(a->identity.name);
    return out;
}

std::vector<int32_t> pids(const std::vector<ProcessListRow>& rows)
{
    std::vector<int32_t> out;
    for (const auto& row : rows)
        out.push_back(row.process->pid);
    return out;
}

struct Machine {
    // Stored out of rank order on purpose, so an empty search has to sort. By CPU, Terminal comes
    // to 1.0, Firefox to 0.5 + 0.2 = 0.7 and Postgres to 0.1. The processes rank across apps as
    // 8000, 123, 1234, 5432 and 77.
    std::vector<AppUsage> apps {
        app("Firefox", { process(123, "firefox", 0.5, 100), process(1234, "Web Content", 0.2, 50, "/usr/lib/firefox/firefox-bin") }),
        app("Terminal", { process(77, "bash", 0, 10), process(8000, "node", 1.0, 300) }),
        app("Postgres", { process(5432, "postgres", 0.1, 80) }, AppIdentity::Kind::tool),
    };
    PortTable ports { { 8000, { 8080, 3000 } }, { 5432, { 5432 } } };
};

TEST(AppListRules, SearchMatchesNamesPathComponentsExactPidsAndPortsPerMode)
{
    const Machine m;
    // Each search runs in both modes, because the same text may match differently: " 8080 " finds
    // Terminal as an app, where the text is trimmed, but no process. The expected lists are in
    // rank order, not just sets.
    struct Case {
        const char* search;
        std::vector<std::string> apps;
        std::vector<int32_t> processes;
    } cases[] = {
        { "", { "Terminal", "Firefox", "Postgres" }, { 8000, 123, 1234, 5432, 77 } },
        { "FIRE", { "Firefox" }, { 123, 1234 } },          // the app's name brings all its processes
        { "firefox-bin", { "Firefox" }, { 1234 } },         // last path component
        { "lib", {}, {} },                                  // other path components do not count
        { "123", { "Firefox" }, { 123 } },                  // exact pid, not 1234
        { "8080", { "Terminal" }, { 8000 } },               // port, both modes
        { ":8080", { "Terminal" }, {} },                    // colons only trimmed for apps
        { " 8080 ", { "Terminal" }, {} },
        { "+8080", { "Terminal" }, { 8000 } },
        { "99999999999999999999", {}, {} },                 // too large to be a port
        { "node", { "Terminal" }, { 8000 } },
    };
    for (const Case& c : cases) {
        // The two checks below print only the lists, so this names the search that failed.
        SCOPED_TRACE(c.search);
        EXPECT_EQ(names(matchingApps(m.apps, m.ports, c.search, Metric::cpu)), c.apps);
        EXPECT_EQ(pids(matchingProcesses(m.apps, m.ports, c.search, Metric::cpu)), c.processes);
    }
}

TEST(AppListRules, TiesFallBackToMemoryThenNameOrPid)
{
    // All three tie at CPU 1. Gamma leads with memory 200; the other two tie again at 100, so apps
    // go by name, Alpha before beta, and processes by pid, 3 before 9.
    std::vector<AppUsage> apps { app("beta", { process(9, "b", 1, 100) }), app("Alpha", { process(3, "a", 1, 100) }),
        app("gamma", { process(5, "c", 1, 200) }) };
    EXPECT_EQ(names(matchingApps(apps, {}, "", Metric::cpu)), (std::vector<std::string> { "gamma", "Alpha", "beta" }));
    EXPECT_EQ(pids(matchingProcesses(apps, {}, "", Metric::cpu)), (std::vector<int32_t> { 5, 3, 9 }));
    // Disk ranks read plus write: 1 + 1 MB/s beats 1.5 + 0.
    apps[0].diskRead = apps[0].diskWrite = 1e6;
    apps[1].diskRead = 1.5e6;
    EXPECT_EQ(names(matchingApps(apps, {}, "", Metric::disk)).front(), "beta");
}

// The bound cuts only when neither flag is set: 41 rows with a bound of 40 show 40, and either
// flag brings back all 41. A list at or under its bound, including an empty one, is shown whole.
TEST(AppListRules, RowBoundsLiftWithShowAllOrASearch)
{
    struct Case {
        std::size_t available, bound;
        bool showAll, searching;
        std::size_t shown;
    } cases[] = { { 41, 40, false, false, 40 }, { 40, 40, false, false, 40 }, { 41, 40, true, false, 41 },
        { 41, 40, false, true, 41 }, { 61, 60, false, false, 60 }, { 0, 40, false, false, 0 } };
    for (const Case& c : cases)
        EXPECT_EQ(shownRowCount(c.available, c.bound, c.showAll, c.searching), c.shown) << c.available;
    // The count is written without a thousands separator.
    EXPECT_EQ(showAllTitle(ListMode::apps, 1234), "Show All 1234 Apps");
}

TEST(AppListRules, DetailLineCountsFindsPortsAndNotes)
{
    std::vector<ProcessUsage> twelve;
    // Pids run from 100 to 111, and only 105 is "node", which is also one of the two pids given
    // ports below.
    for (int i = 0; i < 12; ++i)
        twelve.push_back(process(100 + i, i == 5 ? "node" : "helper"));
    const AppUsage many = app("Code", twelve);
    AppUsage limited = app("Daemon", { process(7, "daemon"), process(4711, "worker") });
    // Set on the app's own copy of the process, since app() has already taken the list. The note
    // about other users' processes is expected for the disk metric but not for CPU.
    limited.processes[0].limited = true;
    // All 300 entries share pid 1, so the expected "300 processes" counts entries, not distinct
    // pids.
    const AppUsage system = app("System", std::vector<ProcessUsage>(300, process(1, "kworker")), AppIdentity::Kind::system);
    // An app's ports are merged over its processes, sorted and stripped of duplicates: pids 100
    // and 105 give 3000, 5173, 8080, with 8080 once. The high ports 49152 and 60000 leave no
    // trace, not even an ellipsis.
    const PortTable ports { { 100, { 5173, 8080 } }, { 105, { 3000, 8080, 49152, 60000 } }, { 7, { 80, 443, 5000 } } };
    struct Case {
        const char* name;
        // A reference, so the apps must be named locals that outlive the table.
        const AppUsage& app;
        const char* search;
        Metric metric;
        std::string line;
    } cases[] = {
        { "search and ports", many, "node", Metric::cpu, "12 processes \u00b7 includes node \u00b7 port 3000, 5173, 8080" },
        { "name matches: no includes", many, "code", Metric::cpu, "12 processes \u00b7 port 3000, 5173, 8080" },
        { "exact pid", limited, "4711", Metric::cpu, "2 processes \u00b7 includes worker \u00b7 port 80, 443, 5000" },
        { "pid prefix is no match", limited, "471", Metric::cpu, "2 processes \u00b7 port 80, 443, 5000" },
        { "unmeasured on disk", limited, "", Metric::disk,
            "2 processes \u00b7 port 80, 443, 5000 \u00b7 processes of other users not measured" },
        { "system group", system, "", Metric::cpu, "System processes \u00b7 300 processes" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(appRowDetailLine(c.app, ports, c.search, c.metric), c.line) << c.name;
    // Three ports are the most the line spells out: of these five it shows 80, 443 and 3000, then
    // an ellipsis. The earlier table has exactly three for this app and gets none.
    const PortTable five { { 7, { 80, 443, 3000, 5000, 8080 } } };
    EXPECT_EQ(appRowDetailLine(limited, five, "", Metric::cpu), "2 processes \u00b7 port 80, 443, 3000\u2026");
    EXPECT_EQ(appRowDetailLine(app("One", { process(1, "x") }), {}, "", Metric::cpu), "1 process");
}

TEST(AppListRules, ListModeReadsOnlyItsCaseNames)
{
    TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    // Nothing has been stored yet, so the mode falls back to apps.
    EXPECT_EQ(readListMode(defaults), ListMode::apps);
    writeListMode(defaults, ListMode::processes);
    EXPECT_EQ(defaults.string("listMode"), "processes");
    // A second object on the same path must see the value while the first is still alive, so the
    // write has to reach the file at once.
    EXPECT_EQ(readListMode(UserDefaults(dir / "defaults.json")), ListMode::processes);
    // Wrong case, an unknown word and an empty string all fall back to apps instead of failing.
    for (const char* raw : { "Processes", "tree", "" }) {
        defaults.set("listMode", raw);
        EXPECT_EQ(readListMode(defaults), ListMode::apps) << raw;
    }
}

TEST(AppListRules, SearchPortReadsSignedWholeNumbersOnly)
{
    struct Case {
        const char* text;
        bool trimmed;
        // Empty means the text is no whole number, which differs from a number no port can have:
        // "-1" reads as -1, while "+-1" and "30a0" read as nothing. Trimming "::" leaves no
        // digits, so that is empty too.
        std::optional<int64_t> port;
    } cases[] = { { "3000", false, 3000 }, { ":3000", true, 3000 }, { ":3000", false, std::nullopt },
        { " :3000: ", true, 3000 }, { "-1", false, -1 }, { "+-1", false, std::nullopt }, { "30a0", false, std::nullopt },
        { "::", true, std::nullopt }, { "", false, std::nullopt } };
    for (const Case& c : cases)
        EXPECT_EQ(searchPort(c.text, c.trimmed), c.port) << c.text;
}

} // namespace
} // namespace tarnel::test
