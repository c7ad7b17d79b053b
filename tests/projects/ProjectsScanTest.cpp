#include "base/AtomicFile.h"
#include "projects/AgentSessions.h"
#include "projects/ProjectsReader.h"
#include "readers/ProcessRoleRules.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace tarnel {
namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;

// A /proc tree written by the test: the scan reads working folders, stat lines,
// argument areas, descriptors and the TCP table from it.
class ProjectsScanTest : public ::testing::Test {
protected:
    ProjectsScanTest()
    {
        dir.write("proc/stat", "cpu 1 2 3\nbtime 1900000000\n");
        dir.write("home/me/web/package.json", R"({"devDependencies": {"vite": "5"}})");
        dir.write("home/me/api/.git/HEAD", "ref: refs/heads/main\n");
        dir.write("home/me/db/Makefile.toml", "");
        std::filesystem::create_directories(dir / "home/me/notes");
        tcp = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    }

    struct Fake {
        int32_t pid;
        std::string name;
        std::string folder; // below home/me
        int32_t ppid = 1;
        std::vector<std::string> argv {};
        std::map<std::string, std::string> environ {};
        std::vector<std::pair<int, char>> sockets {}; // port, 'L'isten or 'E'stablished
        uint64_t memory = 1 << 20;
        double cpu = 0;
        uint32_t uid = 1000;
        std::string path = "/usr/bin/x";
    };

    void add(const Fake& fake)
    {
        const std::string base = "proc/" + std::to_string(fake.pid);
        std::filesystem::create_directories(dir / base / "fd");
        std::filesystem::create_directory_symlink(dir.path() / "home/me" / fake.folder, dir / base / "cwd");
        writeStat(fake.pid, fake.name, fake.ppid, 100);
        std::string cmdline;
        for (const auto& word : fake.argv.empty() ? std::vector<std::string> { fake.name } : fake.argv)
            cmdline += word + '\0';
        dir.write(base + "/cmdline", cmdline);
        std::string environ;
        for (const auto& [name, value] : fake.environ)
            environ += name + "=" + value + '\0';
        dir.write(base + "/environ", environ);
        int fd = 3;
        for (const auto& [port, state] : fake.sockets) {
            const uint64_t inode = nextInode++;
            std::filesystem::create_symlink("socket:[" + std::to_string(inode) + "]",
                dir / base / "fd" / std::to_string(fd++));
            char line[200];
            std::snprintf(line, sizeof line,
                "   0: 0100007F:%04X 00000000:0000 %s 00000000:00000000 00:00000000 00000000  1000        0 %llu 1\n",
                port, state == 'L' ? "0A" : "01", static_cast<unsigned long long>(inode));
            tcp += line;
        }
        ProcessUsage row;
        row.pid = fake.pid;
        row.name = fake.name;
        row.path = fake.path;
        row.uid = fake.uid;
        row.ppid = fake.ppid;
        row.memory = fake.memory;
        row.cpu = fake.cpu;
        rows.push_back(row);
    }

    // The process's clock ticks in user time (field 14) are what busy is judged on, across scans.
    void writeStat(int32_t pid, const std::string& name, int32_t ppid, uint64_t userTicks)
    {
        std::string stat = std::to_string(pid) + " (" + name + ") S " + std::to_string(ppid);
        for (int field = 5; field <= 52; ++field)
            stat += field == 22 ? " 5000" : field == 14 ? " " + std::to_string(userTicks) : " 0";
        dir.write("proc/" + std::to_string(pid) + "/stat", stat + "\n");
    }

    ProjectsReader reader(Date now, unsigned readThreads = 1, ProjectsReader::RoleClassifier classifier = {})
    {
        dir.write("proc/net/tcp", tcp);
        clock = now;
        ProjectsReader::Environment environment;
        environment.home = (dir / "home/me").string();
        environment.uid = 1000;
        environment.selfPid = 4242;
        environment.procRoot = dir / "proc";
        environment.agents = &agents;
        environment.clock = [this] { return clock; };
        environment.readThreads = readThreads;
        return ProjectsReader(environment, std::move(classifier));
    }

    const Project* project(const std::vector<Project>& projects, const std::string& name)
    {
        for (const auto& p : projects) {
            if (p.name == name)
                return &p;
        }
        return nullptr;
    }

    test::TempDir dir;
    std::string tcp;
    uint64_t nextInode = 1000;
    std::vector<ProcessUsage> rows;
    AgentSessions agents { "/nonexistent-home" };
    Date clock = dateFromSecondsSince1970(1'900'000'100);
};

TEST_F(ProjectsScanTest, AsksTheClassifierAgainOnlyWhenItsInputsChange)
{
    add({ 100, "node", "web", 1, { "/usr/bin/node", "server.js" } });
    std::vector<int32_t> asked; // the parent pid of every question
    auto r = reader(clock, 1,
        [&](const std::string& name, const std::vector<std::string>& arguments, const std::vector<int>& ports,
            bool shell, int32_t ppid, const std::optional<std::string>& framework) {
            asked.push_back(ppid);
            return processRole::classify(name, arguments, ports, shell, ppid, framework);
        });
    ProjectSettings settings;
    auto roleOf = [&](const std::vector<Project>& projects) {
        const Project* web = project(projects, "web");
        return web && !web->processes.empty() ? web->processes.front().role : std::nullopt;
    };
    const auto first = roleOf(r.scan(rows, {}, settings));
    ASSERT_TRUE(first);
    EXPECT_EQ(roleOf(r.scan(rows, {}, settings)), first) << "the kept answer";
    EXPECT_EQ(asked, (std::vector<int32_t> { 1 }));

    // Adopted by another parent: asked again.
    rows.front().ppid = 77;
    r.scan(rows, {}, settings);
    EXPECT_EQ(asked, (std::vector<int32_t> { 1, 77 }));

    // The pid now names a process with another start time: asked again.
    std::error_code error;
    std::string stat = readFile(dir / "proc/100/stat", error);
    const auto start = stat.find(" 5000");
    ASSERT_NE(start, std::string::npos);
    dir.write("proc/100/stat", stat.replace(start, 5, " 6000"));
    r.scan(rows, {}, settings);
    EXPECT_EQ(asked, (std::vector<int32_t> { 1, 77, 77 }));
}

TEST_F(ProjectsScanTest, CandidatesAndProjectFacts)
{
    add({ 100, "node", "web", 1, { "/usr/bin/node", dir.path().string() + "/home/me/web/node_modules/.bin/vite" }, {},
        { { 5173, 'L' }, { 5173, 'E' }, { 5173, 'E' }, { 40000, 'E' } }, 50 << 20 });
    add({ 101, "zsh", "web", 1, {}, {}, {}, 4 << 20 });
    add({ 102, "esbuild", "web", 100, {}, {}, {}, 80 << 20, 0.2 });
    add({ 200, "zsh", "api" });
    add({ 201, "tmux", "api" });
    add({ 300, "postgres", "db", 1, {}, {}, { { 5432, 'L' }, { 60000, 'L' } } });
    add({ 400, "node", "web", 1, {}, {}, {}, 1, 0, 0 });                                         // another user's
    add({ 4242, "tarnel", "web" });                                                              // this program
    add({ 500, "helper", "web", 1, {}, {}, {}, 1, 0, 1000, "/opt/Thing.app/bin/helper" });        // an application
    add({ 501, "helper", "web", 1, {}, {}, {}, 1, 0, 1000, "/x/A.framework/B.app/helper" });      // inside a framework
    add({ 600, "vim", "notes" });
    add({ 2, "kthreadd", "web", 0, {}, {}, {}, 0, 0, 1000, "" });    // the kernel's threads
    add({ 700, "kworker/0:1", "web", 2, {}, {}, {}, 0, 0, 1000, "" });

    ProjectSettings settings;
    settings.protectedNames = defaultProtectedProcesses();
    auto r = reader(clock);
    const auto firstLook = r.scan(rows, {}, settings);
    ASSERT_NE(project(firstLook, "web"), nullptr);
    EXPECT_NE(project(firstLook, "web")->status, ProjectStatus::working())
        << "one look at a process's ticks says nothing of what it does";
    writeStat(102, "esbuild", 100, 300); // two seconds of work in the ten seconds since
    clock += std::chrono::seconds(10);
    const auto projects = r.scan(rows, {}, settings);

    ASSERT_EQ(projects.size(), 2u) << "the shells-only and the marker-less folders are no projects";
    const Project* web = project(projects, "web");
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(projects.front().name, "web"); // most memory first
    std::vector<int32_t> pids;
    for (const auto& p : web->processes)
        pids.push_back(p.pid);
    EXPECT_EQ(pids, (std::vector<int32_t> { 102, 100, 101, 501 })); // largest memory first
    EXPECT_EQ(web->kind, "node");
    EXPECT_EQ(web->framework, "Vite");
    EXPECT_EQ(web->status, ProjectStatus::working());
    const auto& server = web->processes[1];
    EXPECT_EQ(server.ports, (std::vector<int64_t> { 5173 }));
    EXPECT_EQ(server.connections, 2);
    EXPECT_EQ(server.command, "node ./node_modules/.bin/vite");
    EXPECT_EQ(server.startTicks, 5000u);
    ASSERT_TRUE(server.started);
    EXPECT_EQ(*server.started, dateFromSecondsSince1970(1'900'000'000 + 5000.0 / 100));
    {
        // Where the kernel says how long it has been up, a start is reckoned back from now
        // by that: the wall clock moved 950 s past the boot time the stat file gives.
        dir.write("proc/uptime", "1000.00 4000.00\n");
        const auto again = r.scan(rows, {}, settings);
        const Project* moved = project(again, "web");
        ASSERT_NE(moved, nullptr);
        ASSERT_TRUE(moved->processes[1].started);
        EXPECT_EQ(*moved->processes[1].started, clock - std::chrono::seconds(1000 - 50));
        std::filesystem::remove(dir / "proc/uptime");
    }
    EXPECT_FALSE(web->processes[2].command) << "shells show no command";

    const Project* db = project(projects, "db");
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->processes[0].ports, (std::vector<int64_t> { 5432 })) << "60000 lies outside the port range";
    EXPECT_TRUE(db->isProtected);
    EXPECT_FALSE(db->orphanCleanup);
    EXPECT_FALSE(db->isIdleServer);
}

TEST_F(ProjectsScanTest, TheTimesOfTheRowsOwnPassAreNotReadAgain)
{
    // The pass that made the rows read node's start and processor time; its
    // stat file, which would say otherwise, is not read. The shell's times
    // were not handed over and come from its stat file.
    add({ 100, "node", "web", 1, {}, {}, { { 5173, 'L' } } });
    add({ 101, "zsh", "web" });
    std::filesystem::remove(dir / "proc/100/stat");
    ProcessReader::TickTable ticks { { 100, { 7000, 250 } } };
    auto r = reader(clock);
    const auto projects = r.scan(rows, {}, ProjectSettings {}, ticks);
    const Project* web = project(projects, "web");
    ASSERT_NE(web, nullptr);
    ASSERT_EQ(web->processes.size(), 2u);
    for (const auto& process : web->processes) {
        SCOPED_TRACE(process.name);
        const uint64_t start = process.pid == 100 ? 7000 : 5000;
        EXPECT_EQ(process.startTicks, start);
        ASSERT_TRUE(process.started);
        EXPECT_EQ(*process.started, dateFromSecondsSince1970(1'900'000'000 + double(start) / 100));
    }
}

TEST_F(ProjectsScanTest, AFolderIsReadAgainOnceItsProcessRanOrItMovedOrIsDue)
{
    // A process of one thread that has not run since the last scan cannot have
    // changed folder; one that ran, one whose folder is no longer where it was
    // (renamed under it, another made in its place) and one not read for five
    // minutes are read again. A run time unknown (0) is always read; one unknown
    // for a scan in between says as much as before once it is known again.
    // Where the kernel's answer differs from the folder the process had, it
    // tells whether the scan asked.
    enum class Move { none, renamed, renamedAndRemade };
    struct Case {
        const char* what;
        uint64_t ranBefore;
        std::optional<uint64_t> ranBetween; // a scan in between, the kernel still answering "web"
        uint64_t ranNow;
        std::chrono::seconds later;
        Move move;
        const char* project; // where the last scan finds it
    };
    const Case cases[] = {
        { "did not run", 5, {}, 5, 2s, Move::none, "web" },
        { "did not run for half a minute", 5, {}, 5, 31s, Move::none, "web" },
        { "ran", 5, {}, 6, 2s, Move::none, "api" },
        { "run time unknown", 0, {}, 0, 2s, Move::none, "api" },
        { "not read for five minutes", 5, {}, 5, 301s, Move::none, "api" },
        { "its folder renamed under it", 5, {}, 5, 2s, Move::renamed, "site" },
        { "its folder renamed, another made in its place", 5, {}, 5, 2s, Move::renamedAndRemade, "site" },
        { "run time unknown for a scan, then the same", 5, 0, 5, 4s, Move::none, "web" },
        { "run time unknown for a scan, then more", 5, 0, 6, 4s, Move::none, "api" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rows.clear();
        std::filesystem::remove_all(dir / "proc/100");
        std::filesystem::remove_all(dir / "home/me/site");
        std::filesystem::remove_all(dir / "home/me/web");
        dir.write("home/me/web/package.json", R"({"devDependencies": {"vite": "5"}})");
        add({ 100, "node", "web" });
        auto r = reader(dateFromSecondsSince1970(1'900'000'100));
        ProcessReader::TickTable ticks { { 100, { 5000, 250, 0, "node", 0, c.ranBefore } } };
        const auto first = r.scan(rows, {}, ProjectSettings {}, ticks);
        ASSERT_NE(project(first, "web"), nullptr);
        if (c.ranBetween) {
            clock = dateFromSecondsSince1970(1'900'000'102);
            ticks[100].ranNanos = *c.ranBetween;
            const auto between = r.scan(rows, {}, ProjectSettings {}, ticks);
            ASSERT_NE(project(between, "web"), nullptr);
        }

        // What the kernel would answer now, whether or not the scan asks.
        std::filesystem::remove(dir / "proc/100/cwd");
        if (c.move != Move::none) {
            std::filesystem::rename(dir / "home/me/web", dir / "home/me/site");
            if (c.move == Move::renamedAndRemade)
                dir.write("home/me/web/package.json", "{}");
            std::filesystem::create_directory_symlink(dir.path() / "home/me/site", dir / "proc/100/cwd");
        } else {
            std::filesystem::create_directory_symlink(dir.path() / "home/me/api", dir / "proc/100/cwd");
        }
        clock = dateFromSecondsSince1970(1'900'000'100 + double(c.later.count()));
        ticks[100].ranNanos = c.ranNow;
        const auto last = r.scan(rows, {}, ProjectSettings {}, ticks);
        ASSERT_EQ(last.size(), 1u);
        EXPECT_EQ(last.front().name, c.project);
    }
}

// The sessions come with the rows' own pass too, as the desktop program scans:
// what a server started in a session of its own (a browser it opened a page
// in) is not part of the server, as the command line, which reads them, says.
TEST_F(ProjectsScanTest, TheSessionsOfTheRowsOwnPassTellTheServerApart)
{
    add({ 100, "node", "web", 1, { "node", "server.js" }, {}, { { 5173, 'L' } } });
    add({ 101, "node", "web", 100, { "node", "worker.js" } });
    add({ 102, "firefox", "web", 100 });
    ProcessReader::TickTable ticks { { 100, { 5000, 0, 100, "node", 100 } }, { 101, { 5000, 0, 100, "node", 100 } },
        { 102, { 5000, 0, 102, "firefox", 102 } } };
    auto r = reader(clock);
    const auto projects = r.scan(rows, {}, ProjectSettings {}, ticks);
    const Project* web = project(projects, "web");
    ASSERT_NE(web, nullptr);
    std::vector<int32_t> server;
    for (const auto& process : web->serverProcesses())
        server.push_back(process.pid);
    std::sort(server.begin(), server.end());
    EXPECT_EQ(server, (std::vector<int32_t> { 100, 101 }));
}

// A start-everything script from elsewhere forked a subshell into the project,
// which started the server, and ended: the subshell carries the whole script's
// words and is left out of the server, whose top runs its own command again. The
// project's own loop script stays the top whatever its group. Seen with the
// process groups the rows' own pass read, as the desktop program scans.
TEST_F(ProjectsScanTest, ASubshellItsScriptLeftBehindIsNoPartOfTheServer)
{
    struct Case {
        const char* name;
        std::string script;
        bool leaderRuns;
        int32_t top;
    };
    const std::string web = (dir / "home/me/web").string();
    const Case cases[] = {
        { "a script from elsewhere that ended", "/home/me/start-all.sh", false, 201 },
        { "a script from elsewhere that still runs", "/home/me/start-all.sh", true, 200 },
        { "the project's own loop, its starter ended", web + "/dev.sh", false, 200 },
        { "the project's own loop by its relative path", "./dev.sh", false, 200 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rows.clear();
        std::filesystem::remove_all(dir / "proc/200");
        std::filesystem::remove_all(dir / "proc/201");
        add({ 200, "bash", "web", 1, { "bash", c.script } });
        add({ 201, "python3", "web", 200, { "python3", "-m", "http.server" }, {}, { { 8000, 'L' } } });
        if (c.leaderRuns) {
            ProcessUsage leader;
            leader.pid = 150;
            leader.name = "bash";
            leader.ppid = 1;
            rows.push_back(leader);
        }
        const ProcessReader::TickTable ticks { { 200, { 5000, 0, 150 } }, { 201, { 5000, 0, 201 } } };
        auto r = reader(clock);
        const auto projects = r.scan(rows, {}, ProjectSettings {}, ticks);
        const Project* found = project(projects, "web");
        ASSERT_NE(found, nullptr);
        const auto tops = found->serverTops();
        ASSERT_EQ(tops.size(), 1u);
        EXPECT_EQ(tops.front().pid, c.top);
    }
}

TEST_F(ProjectsScanTest, ReadingOnSeveralThreadsFindsTheSameProjects)
{
    add({ 100, "node", "web", 1, { "/usr/bin/node", "server.js" }, {}, { { 5173, 'L' }, { 5173, 'E' } }, 50 << 20 });
    add({ 101, "zsh", "web" });
    add({ 300, "postgres", "db", 1, {}, {}, { { 5432, 'L' } } });
    // Enough other processes that the working folders are read on several
    // threads; most work outside any project and need only their folder.
    for (int32_t pid = 1000; pid < 1560; ++pid) {
        if (pid % 100 == 0) {
            add({ pid, "sleep", "api", 1, {}, {}, {}, uint64_t(pid) << 10 });
            continue;
        }
        const auto folder = dir / "proc" / std::to_string(pid);
        std::filesystem::create_directories(folder);
        std::filesystem::create_directory_symlink(dir.path() / "home/me/notes", folder / "cwd");
        ProcessUsage row;
        row.pid = pid;
        row.name = "sleep";
        row.uid = 1000;
        rows.push_back(row);
    }
    add({ 2000, "vite", "api", 1, {}, {}, { { 3000, 'L' } } });

    ProjectSettings settings;
    auto one = reader(clock, 1);
    auto four = reader(clock, 4);
    const auto expected = one.scan(rows, {}, settings);
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(project(expected, "api")->processes.size(), 7u);
    EXPECT_EQ(four.scan(rows, {}, settings), expected);
}

TEST_F(ProjectsScanTest, AServersFiguresAreItsOwnShareFromItsFirstScanOn)
{
    // Rows carry resident sizes (a runtime's pages counted in each process);
    // the scan asks for the own share of the server processes it keeps, and
    // only them: a compiler working in the folder keeps its row's figure.
    add({ 100, "node", "api", 1, { "node", "server.js" }, {}, { { 3000, 'L' } }, 300ull << 20 });
    add({ 101, "esbuild", "api", 100, {}, {}, {}, 200ull << 20 });
    add({ 102, "sleep", "notes", 1, {}, {}, {}, 900ull << 20 });
    add({ 103, "cc1plus", "api", 1, {}, {}, {}, 50ull << 20 });
    const std::map<int32_t, uint64_t> own { { 100, 40ull << 20 }, { 102, 1ull << 20 }, { 103, 9ull << 20 } }; // 101: walked already
    std::vector<int32_t> asked;
    auto r = reader(clock);
    r.setOwnMemory([&](int32_t pid) -> std::optional<uint64_t> {
        asked.push_back(pid);
        auto found = own.find(pid);
        return found == own.end() ? std::nullopt : std::optional(found->second);
    });
    ProjectSettings settings;
    settings.leakBytes = 400ull << 20; // under the resident sum, over the own shares
    const auto projects = r.scan(rows, {}, settings);
    ASSERT_EQ(projects.size(), 1u);
    const Project& api = projects[0];
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<int32_t> { 100, 101 }));
    EXPECT_EQ(api.serverMemory(), 240ull << 20);
    EXPECT_EQ(api.memory(), 290ull << 20);
    ASSERT_EQ(api.history.size(), 1u);
    EXPECT_EQ(api.history[0].memory, 290ull << 20);
    EXPECT_EQ(api.leak, std::nullopt);
}

TEST_F(ProjectsScanTest, IdleServersAndCleanupEligibility)
{
    add({ 100, "ruby", "api", 1, {}, {}, { { 3000, 'L' } } });
    const Date start = clock;
    auto r = reader(start);
    ProjectSettings settings;
    settings.idleAfter = 60;
    auto projects = r.scan(rows, {}, settings);
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].status, ProjectStatus::none());
    EXPECT_EQ(projects[0].branch, "main");
    EXPECT_EQ(projects[0].framework, std::nullopt);

    clock = start + 900s; // no activity since the reader started; the process started earlier
    projects = r.scan(rows, {}, settings);
    EXPECT_EQ(projects[0].status, ProjectStatus::idle(start));
    EXPECT_TRUE(projects[0].isIdleServer);
    EXPECT_TRUE(projects[0].orphanCleanup);
    EXPECT_EQ(projects[0].history.size(), 1u) << "the first sample is more than 600 s old";

    settings.cleanupMode = CleanupMode::off;
    projects = r.scan(rows, {}, settings);
    EXPECT_FALSE(projects[0].isIdleServer);
    EXPECT_FALSE(projects[0].orphanCleanup);

    // Busy through the network alone.
    settings.cleanupMode = CleanupMode::ask;
    clock = start + 1000s;
    projects = r.scan(rows, { { 100, { 400.0, 200.0 } } }, settings);
    EXPECT_EQ(projects[0].status, ProjectStatus::working());
    clock = start + 1100s;
    projects = r.scan(rows, {}, settings);
    EXPECT_EQ(projects[0].status, ProjectStatus::none());
}

TEST_F(ProjectsScanTest, AgentLinksUseTheListeningProcessesEnvironment)
{
    add({ 100, "node", "web", 1, { "node", "server.js" }, { { "CONDUCTOR_WORKSPACE_NAME", "oslo" }, { "HOME", "/x" } },
        { { 3000, 'L' } } });
    add({ 101, "node", "web", 1, { "node", "watch.js" }, { { "CONDUCTOR_WORKSPACE_NAME", "lima" } } });
    add({ 200, "codex", "notes", 1 });
    add({ 201, "bash", "api", 200 });
    add({ 202, "python3", "api", 201, { "python3", "app.py" }, { { "PATH", "/bin" } } });
    auto r = reader(clock);
    const auto projects = r.scan(rows, {}, ProjectSettings {});
    const Project* web = project(projects, "web");
    ASSERT_NE(web, nullptr);
    ASSERT_EQ(web->agents.size(), 1u);
    EXPECT_EQ(web->agents[0].workspace, "oslo");
    EXPECT_EQ(web->agents[0].directory, web->path);
    // The api server runs below a Codex process: a Codex lookup starts (and finds
    // nothing in an empty home); the detail remembers the ancestry.
    const Project* api = project(projects, "api");
    ASSERT_NE(api, nullptr);
    EXPECT_TRUE(api->agents.empty());
    auto detail = r.processDetail(rows[4], api->path, { { 200, &rows[2] }, { 201, &rows[3] }, { 202, &rows[4] } });
    EXPECT_TRUE(detail.viaCodex);
    EXPECT_TRUE(detail.agentEnvironment.empty());

    ProjectSettings noAgents;
    noAgents.linkAgents = false;
    EXPECT_TRUE(project(r.scan(rows, {}, noAgents), "web")->agents.empty());
}

TEST_F(ProjectsScanTest, ADeletedFolderIsAnOrphan)
{
    add({ 100, "node", "web", 1, {}, {}, { { 3000, 'L' } } });
    auto r = reader(clock);
    ASSERT_EQ(r.scan(rows, {}, ProjectSettings {}).size(), 1u);
    const std::string web = (dir / "home/me/web").string();
    std::filesystem::remove_all(web);
    // As the kernel shows a removed working folder.
    std::filesystem::remove(dir / "proc/100/cwd");
    std::filesystem::create_directory_symlink((dir.path() / "home/me/gone").string() + " (deleted)",
        dir / "proc/100/cwd");
    clock = clock + 10s;
    const auto projects = r.scan(rows, {}, ProjectSettings {});
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].path, (dir / "home/me/gone").string());
    EXPECT_EQ(projects[0].orphan, OrphanReason::folderDeleted);

    // A folder that only this namespace lacks (the process's own mount namespace
    // has it) is not deleted: the kernel gives no mark.
    std::filesystem::remove(dir / "proc/100/cwd");
    std::filesystem::create_directory_symlink(dir.path() / "home/me/elsewhere", dir / "proc/100/cwd");
    clock = clock + 10s;
    const auto hidden = r.scan(rows, {}, ProjectSettings {});
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].path, (dir / "home/me/elsewhere").string());
    EXPECT_EQ(hidden[0].orphan, std::nullopt);
}

TEST_F(ProjectsScanTest, ProjectsOfOneNameAreToldApartByTheFolderWhereTheyDiffer)
{
    for (const char* folder : { "shop/apps/web", "shop/admin/web", "one/x/site", "two/x/site" })
        dir.write(std::string("home/me/") + folder + "/package.json", "{}");
    add({ 100, "node", "shop/apps/web", 1, {}, {}, { { 3000, 'L' } } });
    add({ 101, "node", "shop/admin/web", 1, {}, {}, { { 3001, 'L' } } });
    add({ 102, "node", "one/x/site", 1, {}, {}, { { 3002, 'L' } } });
    add({ 103, "node", "two/x/site", 1, {}, {}, { { 3003, 'L' } } });
    add({ 104, "node", "api", 1, {}, {}, { { 3004, 'L' } } });
    auto r = reader(clock);
    std::map<std::string, std::string> names; // folder below home -> name
    for (const auto& p : r.scan(rows, {}, ProjectSettings {}))
        names[p.path.substr((dir / "home/me/").string().size())] = p.name;
    EXPECT_EQ(names, (std::map<std::string, std::string> { { "api", "api" }, { "one/x/site", "one/site" },
                         { "shop/admin/web", "admin/web" }, { "shop/apps/web", "apps/web" },
                         { "two/x/site", "two/site" } }));
}

TEST_F(ProjectsScanTest, AProcessThatRunsExecIsReadAgainUnderItsNewProgram)
{
    // `sh -c "exec node server.js"` beside the project's server: the shell becomes a
    // server too, with the same pid and the same start time.
    add({ 100, "sh", "web", 1, { "/bin/sh", "-c", "exec node server.js" } });
    add({ 101, "node", "web", 1, { "/usr/bin/node", "vite.js" }, {}, { { 5173, 'L' } } });
    auto r = reader(clock);
    ProjectSettings settings;
    auto process100 = [&](const std::vector<Project>& projects) -> std::optional<ProjectProcess> {
        if (const Project* web = project(projects, "web")) {
            for (const auto& process : web->processes) {
                if (process.pid == 100)
                    return process;
            }
        }
        return std::nullopt;
    };
    const auto shell = process100(r.scan(rows, {}, settings));
    ASSERT_TRUE(shell);
    EXPECT_TRUE(shell->isShell);

    writeStat(100, "node", 1, 100);
    dir.write("proc/100/cmdline", std::string("node\0server.js\0", 15));
    rows.front().name = "node";
    rows.front().path = "/usr/bin/node";
    const auto server = process100(r.scan(rows, {}, settings));
    ASSERT_TRUE(server);
    EXPECT_FALSE(server->isShell);
    EXPECT_EQ(server->command, "node server.js");

    // Once up, it retitles itself (as npm does): its name stays, its words are read again,
    // whether its stat line is read here or comes with the rows' own pass.
    writeStat(100, "npm run dev", 1, 100);
    dir.write("proc/100/cmdline", std::string("npm run dev\0", 12));
    const auto retitled = process100(r.scan(rows, {}, settings));
    ASSERT_TRUE(retitled);
    EXPECT_EQ(retitled->command, "npm run dev");

    auto fromPass = [&](const std::string& comm) {
        return process100(r.scan(rows, {}, settings, { { 100, { 5000, 100, 0, comm } } }));
    };
    dir.write("proc/100/cmdline", std::string("node\0server.js\0", 15));
    ASSERT_TRUE(fromPass("node"));
    EXPECT_EQ(fromPass("node")->command, "node server.js");
    dir.write("proc/100/cmdline", std::string("npm run dev\0", 12));
    ASSERT_TRUE(fromPass("npm run dev"));
    EXPECT_EQ(fromPass("npm run dev")->command, "npm run dev");
}

} // namespace
} // namespace tarnel
