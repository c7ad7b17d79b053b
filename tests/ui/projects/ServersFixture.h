/*
 * Builds sample projects and snapshots in memory; no process is started. A sample begins as a
 * plain server project, gains a child, a parent shell and a memory history in devServer, and is
 * then adjusted field by field to show one special state. Ages are counted back from the `now` the
 * caller passes, so tests and sheets that pass the same time get the same ages.
 */
#pragma once

// Samples with dev servers for the servers tab's tests, gallery sheets and benchmark.

#include "ui/panel/PanelFixture.h"
#include "ui/projects/ProjectFixtures.h"

#include <string>
#include <vector>

namespace tarnel::serversfixture {

using namespace projectfixture;

// The units are 64-bit because the samples go past a 32-bit int: 2300 * MiB is 2,411,724,800.
constexpr uint64_t MiB = 1ull << 20;
constexpr uint64_t GiB = 1ull << 30;

// A server with a node process and a child, started `minutes` ago, with a memory history.
inline Project devServer(const std::string& path, std::vector<int64_t> ports, uint64_t memory, Date now, int minutes = 42,
    int samples = 60)
{
    // `ports` is moved away here, so later lines must read p.ports() instead. The code below also
    // relies on server() returning at least one process, since it takes front() without a check.
    Project p = server(path, std::move(ports), memory);
    p.processes.front().started = now - std::chrono::minutes(minutes);
    p.processes.front().command = "node node_modules/.bin/vite --port " + std::to_string(p.ports().empty() ? 0 : p.ports().front());
    p.processes.front().cpu = 0.12;
    p.processes.front().connections = 2;
    // Pids are neighbours: the shell is one below the server and this child one above. The child
    // gets a quarter of the memory, 103 MiB for a 412 MiB server.
    ProjectProcess child = process(p.processes.front().pid + 1, "esbuild", memory / 4, {}, p.processes.front().pid);
    child.started = p.processes.front().started;
    ProcessRole role;
    role.title = "esbuild service";
    role.detail = "Bundles the code for the dev server. Safe to stop with it.";
    child.role = role;
    p.processes.push_back(child);
    ProjectProcess shell = process(p.processes.front().pid - 1, "bash", 5 * MiB, {}, 1, true);
    p.processes.push_back(shell);
    // front() is looked up again after each push_back, because growing the vector may move its
    // elements and leave an older reference dangling.
    p.processes.front().ppid = shell.pid;
    // With the default 60 samples the two memory figures add up to the server's memory: nine
    // tenths plus 60 times a six-hundredth.
    p.history = history(now, samples, memory * 9 / 10, memory / 600, 0.1, 10);
    // Marking comes last, once the three processes and the link to the shell are in place.
    return test::markServers(std::move(p));
}

// Eight servers: long names, a leaking one, an orphaned idle one, one on a branch with an agent.
inline std::vector<Project> eightServers(Date now)
{
    std::vector<Project> servers;
    servers.push_back(devServer("/home/dev/Code/shop/web", { 3000, 3001 }, 412 * MiB, now));
    Project leaking = devServer("/home/dev/Code/analytics-dashboard-with-a-rather-long-folder-name", { 5173 }, 2300 * MiB, now, 300);
    leaking.leak = ServerLeak { ServerLeak::Kind::growing, 640 * MiB, 720 };
    servers.push_back(leaking);
    Project orphan = devServer("/home/dev/Code/old-experiment", { 8080 }, 180 * MiB, now, 3000);
    orphan.orphan = OrphanReason::folderDeleted;
    orphan.orphanCleanup = true;
    orphan.isIdleServer = true;
    // The idle time must fit inside the uptime: 20 hours idle out of 3000 minutes, which is 50
    // hours.
    orphan.status = ProjectStatus::idle(now - std::chrono::hours(20));
    // devServer gave the listener two connections, which would contradict a server nobody uses.
    for (auto& process : orphan.processes)
        process.connections = 0;
    servers.push_back(orphan);
    Project branch = devServer("/home/dev/Code/api", { 4000 }, 260 * MiB, now, 95);
    branch.branch = "feature/login-form-with-passkeys";
    branch.framework = "Express";
    AgentLink agent;
    agent.kind = AgentLink::Kind::claudeCode;
    agent.sessionID = "5f2c9a1e-0b7d-4c61-9e3a-2d8f1b6c7a90";
    agent.title = "add passkey login";
    agent.directory = "/home/dev/Code/api";
    branch.agents.push_back(agent);
    servers.push_back(branch);
    Project idle = devServer("/home/dev/Code/docs", { 4321 }, 140 * MiB, now, 600);
    idle.isIdleServer = true;
    idle.framework = "Astro";
    idle.status = ProjectStatus::idle(now - std::chrono::hours(3));
    servers.push_back(idle);
    Project db = devServer("/home/dev/Code/postgres-data", { 5432 }, 96 * MiB, now, 4000);
    db.isProtected = true;
    db.framework = "PostgreSQL";
    servers.push_back(db);
    // Two samples instead of 60 give a server that has only just begun to have a history.
    servers.push_back(devServer("/home/dev/Code/storybook", { 6006 }, 520 * MiB, now, 12, 2));
    servers.push_back(devServer("/home/dev/Code/mobile-app", { 8081, 19000, 19001 }, 760 * MiB, now, 7));
    return servers;
}

// A busy sample with the servers and a few projects without ports.
inline Snapshot serversSnapshot(std::vector<Project> servers, bool quietProjects = true)
{
    // Only the project list is replaced; the rest of the busy sample stays. Passing false for
    // quietProjects leaves exactly the given servers, which tests that count them need.
    Snapshot s = panelfixture::busySnapshot();
    s.projects = std::move(servers);
    if (quietProjects) {
        Project tools = server("/home/dev/Code/scripts", {}, 40 * MiB);
        tools.framework.reset();
        tools.kind = "python";
        s.projects.push_back(tools);
    }
    return s;
}

} // namespace tarnel::serversfixture
