/*
 * Checks the values a project derives from its list of processes, such as totals, servers, start
 * time, command, role summary and display name, and the text an agent link produces. The tests
 * fill plain structs by hand through process() and withGroup() and call the getters, so no real
 * process is scanned. Much depends on the server field, which holds the pid of the topmost process
 * of a server, or 0 for none. Getters about servers use the marked processes and fall back to
 * wider rules when none is marked.
 */
#include "model/Project.h"

#include <gtest/gtest.h>

using namespace tarnel;
using namespace std::chrono_literals;

namespace {

// Fields without a parameter, such as ppid, memory, started and server, keep their defaults, and
// tests set them afterwards by index.
ProjectProcess process(int32_t pid, std::vector<int64_t> ports = {}, bool isShell = false,
    std::optional<std::string> command = std::nullopt)
{
    ProjectProcess p;
    p.pid = pid;
    p.name = "p" + std::to_string(pid);
    p.ports = std::move(ports);
    p.isShell = isShell;
    p.command = std::move(command);
    return p;
}

// Without a group the role itself stays unset; no role with an empty group is made.
ProjectProcess withGroup(int32_t pid, std::optional<std::string> group)
{
    auto p = process(pid);
    if (group)
        p.role = ProcessRole { ProcessRole::Category::server, "title", "detail", group };
    return p;
}

} // namespace

// Shells count here, unlike in the start time. Port 3000 is held by two processes but listed once,
// and the result is sorted although the input starts with 5173. The third process has no figures
// and adds nothing.
TEST(Project, SumsAndPortsCoverEveryProcess)
{
    Project project;
    project.processes = { process(1, { 5173, 3000 }), process(2, { 3000 }, true), process(3) };
    project.processes[0].memory = 100;
    project.processes[1].memory = 50;
    project.processes[0].cpu = 0.5;
    project.processes[1].cpu = 0.25;
    EXPECT_EQ(project.ports(), (std::vector<int64_t> { 3000, 5173 }));
    EXPECT_EQ(project.memory(), 150u);
    EXPECT_DOUBLE_EQ(project.cpu(), 0.75);
}

TEST(Project, ServersAreTheProcessesTheScanMarked)
{
    Project project;
    // A wrapper (4) with its listener (1) and that one's child (3); an editor (5) and a shell (2) are no part.
    project.processes = { process(1, { 3000 }), process(2, {}, true), process(3), process(4), process(5),
        process(6, { 5173 }) };
    // Pids run from 1 to 6 in list order, so pid - 1 is the index. The first number is the process
    // and the second the top of its server, so 1, 3 and 4 form one server and 6 is its own.
    for (auto [pid, top] : { std::pair { 1, 4 }, { 3, 4 }, { 4, 4 }, { 6, 6 } })
        project.processes[std::size_t(pid - 1)].server = top;
    std::vector<int32_t> servers;
    for (const auto& process : project.serverProcesses())
        servers.push_back(process.pid);
    EXPECT_EQ(servers, (std::vector<int32_t> { 1, 3, 4, 6 }));
    std::vector<int32_t> tops;
    for (const auto& process : project.serverTops())
        tops.push_back(process.pid);
    // A top is a process whose server field is its own pid, which holds for 4 and 6.
    EXPECT_EQ(tops, (std::vector<int32_t> { 4, 6 }));
    std::vector<int32_t> onPort;
    for (const auto& process : project.servingPort(3000).processes)
        onPort.push_back(process.pid);
    // Only pid 1 listens on 3000, yet the whole server comes back, including the wrapper and the
    // child that hold no port.
    EXPECT_EQ(onPort, (std::vector<int32_t> { 1, 3, 4 }));
    EXPECT_TRUE(project.servingPort(8080).processes.empty());
}

// A terminal may have been open long before the work began, so a shell's start does not count. The
// earliest of the others wins: 10 seconds beats 20, whatever the list order.
TEST(Project, StartedAtIgnoresShells)
{
    const Date t0 = dateFromSecondsSince1970(1000);
    Project project;
    project.processes = { process(1, {}, true), process(2), process(3) };
    project.processes[0].started = t0;       // the shell, earliest
    project.processes[1].started = t0 + 20s;
    project.processes[2].started = t0 + 10s;
    EXPECT_EQ(project.startedAt(), t0 + 10s);
    // The braces copy the element before the vector is overwritten, so assigning from its own
    // content is fine. Only the shell remains, and there is no start time to report.
    project.processes = { project.processes[0] };
    EXPECT_EQ(project.startedAt(), std::nullopt);
}

// An editor open since the morning and a REPL beside the server: the server's
// figures are its own processes', the same wherever they are shown.
TEST(Project, UpTimeAndMemoryAreTheServersOwn)
{
    const Date t0 = dateFromSecondsSince1970(1000);
    Project project;
    project.processes = { process(1), process(2, { 3000 }), process(3), process(4, {}, true) };
    project.processes[0].started = t0;          // the editor
    project.processes[1].started = t0 + 3600s;  // the server, restarted later
    project.processes[2].started = t0 + 3601s;  // its child
    project.processes[0].memory = 300;
    project.processes[1].memory = 100;
    project.processes[2].memory = 20;
    project.processes[3].memory = 5;
    // Marks 2 and its child 3 as one server. The editor and the shell stay at 0, so the server's
    // memory is 100 + 20 = 120, while the project has 300 + 100 + 20 + 5 = 425.
    project.processes[1].server = 2;
    project.processes[2].server = 2;
    EXPECT_EQ(project.startedAt(), t0 + 3600s);
    EXPECT_EQ(project.serverMemory(), 120u);
    EXPECT_EQ(project.memory(), 425u) << "the project's total still counts everything";
    // Nothing marked as a server (a folder with an editor only): all of it.
    for (auto& p : project.processes)
        p.server = 0;
    // With no mark left, the start is the editor's again and the memory covers everything, the
    // shell's 5 included.
    EXPECT_EQ(project.startedAt(), t0);
    EXPECT_EQ(project.serverMemory(), 425u);
}

// A process with a port comes first, even if it is a shell; otherwise the first command of a
// non-shell is taken. Shells without a port never supply the command, so a project with only those
// has none.
TEST(Project, CommandPrefersAProcessWithAPort)
{
    struct Case {
        const char* name;
        std::vector<ProjectProcess> processes;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { "port wins over earlier processes",
            { process(1, {}, true, "zsh"), process(2, {}, false, "node build.js"),
                process(3, { 8080 }, false, "npm run dev") },
            "npm run dev" },
        { "first non-shell without ports", { process(1, {}, true, "zsh"), process(2, {}, false, "make") }, "make" },
        { "a listening shell counts", { process(1, { 22 }, true, "sh -c serve") }, "sh -c serve" },
        { "only shells", { process(1, {}, true, "zsh") }, std::nullopt },
        { "no commands", { process(1, { 80 }), process(2) }, std::nullopt },
        // uvicorn --reload: the spawned worker shares its parent's socket and is larger.
        { "the server, not its worker",
            { process(11, { 8000 }, false, "python3 -c from multiprocessing.spawn import spawn_main"),
                process(10, { 8000 }, false, "uvicorn main:app --reload") },
            "uvicorn main:app --reload" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project project;
        project.processes = c.processes;
        // Makes 11 the child of 10 for the worker case, as process() has no parameter for the
        // parent. The worker stands first in the list, so only this link can make the parent's
        // command win.
        if (project.processes.size() == 2 && project.processes[0].pid == 11)
            project.processes[0].ppid = 10;
        EXPECT_EQ(project.command(), c.expected);
    }
}

// Groups are counted and joined with a middle dot, and those starting with terminal move to the
// end without changing order among themselves. A count above one adds s, or es after s, x, ch and
// sh: two of box give "2 boxes".
TEST(Project, RoleSummaryCountsGroupsTerminalsLast)
{
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> groups;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { "mixed", { "dev server", "terminal shell", "dev server", "database" },
            "2 dev servers \u00B7 1 database \u00B7 1 terminal shell" },
        { "es after x", { "box", "box" }, "2 boxes" },
        { "es after ch", { "watch", "watch", "watch" }, "3 watches" },
        { "es after s and sh", { "bus", "bus", "push", "push" }, "2 buses \u00B7 2 pushes" },
        { "two terminals keep their order", { "terminal b", "x", "terminal a" }, "1 x \u00B7 1 terminal b \u00B7 1 terminal a" },
        { "roles without group are skipped", { std::nullopt, "script" }, "1 script" },
        { "no groups", { std::nullopt }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project project;
        int32_t pid = 1;
        for (const auto& group : c.groups)
            project.processes.push_back(withGroup(pid++, group));
        // Added to each case to show that a process without a role changes nothing, not even when
        // no group exists at all.
        project.processes.push_back(process(99)); // no role at all
        EXPECT_EQ(project.roleSummary(), c.expected);
    }
}

// The last non-empty part of the branch is used, with - and _ turned into spaces:
// feature/add-login_page gives "add login page". Main, develop, a commit hash and an empty branch
// give the project name instead. The match on main is case-sensitive, and a branch of slashes
// alone has no part to take, so it is shown as it is.
TEST(Project, DisplayNameUsesFeatureBranches)
{
    struct Case {
        const char* name;
        std::optional<std::string> branch;
        std::string expected;
    };
    const Case cases[] = {
        { "no branch", std::nullopt, "shop" },
        { "feature branch", "feature/add-login_page", "add login page" },
        { "main", "main", "shop" },
        { "develop", "develop", "shop" },
        { "detached commit", "a3f9c21", "shop" },
        { "empty branch", "", "shop" },
        { "capital Main is a branch", "Main", "Main" },
        { "trailing slash", "release/", "release" },
        { "only slashes", "//", "//" },
        { "nested", "user/fix/crash-on-start", "crash on start" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project project;
        project.name = "shop";
        project.branch = c.branch;
        EXPECT_EQ(project.displayName(), c.expected);
    }
}

// The time is part of a status, so two idle states one second apart differ, as do two kinds with
// the same time.
TEST(Project, EqualityCoversStatusTimes)
{
    const Date t = dateFromSecondsSince1970(50);
    EXPECT_EQ(ProjectStatus::idle(t), ProjectStatus::idle(t));
    EXPECT_NE(ProjectStatus::idle(t), ProjectStatus::idle(t + 1s));
    EXPECT_NE(ProjectStatus::idle(t), ProjectStatus::barelyUsed(t));
    EXPECT_EQ(ProjectStatus::none(), ProjectStatus());
    Project a;
    a.path = "/p";
    Project b = a;
    EXPECT_EQ(a, b);
    // Equal projects must hash alike or unordered containers would lose them. Nothing is asked of
    // the hashes of unequal ones.
    EXPECT_EQ(std::hash<Project>()(a), std::hash<Project>()(b));
    b.status = ProjectStatus::working();
    EXPECT_NE(a, b);
}

// The id is the kind's name followed directly by the session id; a conductor link without a
// session uses its workspace. For the label, conductor prefers the workspace to the title, even an
// empty one, which leaves the bare separator. An empty title on a claude link is dropped.
// Conductor has no resume command, even with a session id.
TEST(AgentLink, IdLabelAndResumeCommand)
{
    struct Case {
        const char* name;
        AgentLink link;
        std::string id;
        std::string label;
        std::optional<std::string> resume;
    };
    using K = AgentLink::Kind;
    const Case cases[] = {
        { "claude session", { K::claudeCode, "s1", "Fix login", "/p", std::nullopt }, "Claude Codes1",
            "Claude Code \u00B7 Fix login", "claude --resume 's1'" },
        { "codex session", { K::codex, "abc", std::nullopt, std::nullopt, std::nullopt }, "Codexabc", "Codex",
            "codex resume 'abc'" },
        { "codex with neither", { K::codex, std::nullopt, std::nullopt, std::nullopt, std::nullopt }, "Codex",
            "Codex", std::nullopt },
        { "claude with empty title", { K::claudeCode, "s", "", std::nullopt, std::nullopt }, "Claude Codes",
            "Claude Code", "claude --resume 's'" },
        { "conductor workspace", { K::conductor, "s9", std::nullopt, "/p", "oslo" }, "Conductors9",
            "Conductor \u00B7 oslo", std::nullopt },
        { "conductor only workspace", { K::conductor, std::nullopt, std::nullopt, std::nullopt, "w" }, "Conductorw",
            "Conductor \u00B7 w", std::nullopt },
        { "conductor empty workspace", { K::conductor, std::nullopt, "T", std::nullopt, "" }, "Conductor",
            "Conductor \u00B7 ", std::nullopt },
        { "conductor title, no workspace", { K::conductor, std::nullopt, "Fix", std::nullopt, std::nullopt },
            "Conductor", "Conductor \u00B7 Fix", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.link.id(), c.id);
        EXPECT_EQ(c.link.label(), c.label);
        EXPECT_EQ(c.link.resumeCommand(), c.resume);
    }
}

TEST(AgentLink, HostileSessionIdsGiveNoResumeCommand)
{
    // An id that is not a plain word is refused outright and not escaped. The 129 letters are one
    // over the limit. The last entry passes its length, 8, because a string built from the literal
    // alone would end at the zero byte and become the acceptable "nul".
    const std::string hostile[] = {
        "x; rm -rf ~",
        "$(touch /tmp/owned)",
        "`id`",
        "a'b",
        "a\"b",
        "a b",
        "line\nbreak",
        "--dangerously-skip-permissions",
        "-x",
        "",
        std::string(129, 'a'),
        "caf\xC3\xA9",
        std::string("nul\0byte", 8),
    };
    for (const auto& id : hostile) {
        SCOPED_TRACE(id);
        for (auto kind : allCases<AgentLink::Kind>()) {
            AgentLink link;
            link.kind = kind;
            link.sessionID = id;
            EXPECT_EQ(link.resumeCommand(), std::nullopt);
        }
    }
    // Exactly 128 characters still pass, which fixes the limit from the other side.
    AgentLink longest { AgentLink::Kind::codex, std::string(128, 'a'), {}, {}, {} };
    EXPECT_EQ(longest.resumeCommand(), "codex resume '" + std::string(128, 'a') + "'");
    // Hyphens, dots and underscores are allowed inside an id. A hyphen is refused only at the
    // start, where the command would read the id as an option.
    AgentLink uuid { AgentLink::Kind::claudeCode, "0b6f2c1e-9d1a-4c51-9a55-2f7d3a1c.v2_x", {}, {}, {} };
    EXPECT_EQ(uuid.resumeCommand(), "claude --resume '0b6f2c1e-9d1a-4c51-9a55-2f7d3a1c.v2_x'");
}
