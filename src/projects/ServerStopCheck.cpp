/*
 * Checks whether a project's servers have really ended after a stop, and words the result for the
 * user. Targets and keepers are maps from pid to start ticks, so a process counts only while both
 * match. stopCandidates gathers these maps, sends the stops, then gives each candidate to
 * awaitStopped, which polls processes and ports until they are gone, a keeper has brought the
 * server back, or time is up. stillRunningText turns the resulting StopCheck into a sentence, or
 * into nothing when the stop is complete. Keepers have to be read before signalling, because they
 * are found through the parent links of living processes.
 */
#include "projects/ServerStopCheck.h"

#include "platform/ProcFs.h"
#include "platform/ProcessArguments.h"
#include "platform/SockDiag.h"
#include "projects/ServerRestart.h"
#include "projects/ServerRule.h"
#include "projects/TerminalJob.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>

namespace tarnel::ServerControl {

namespace {

constexpr auto CheckPause = std::chrono::milliseconds(200);

// Joins with commas and a final "and": three items give "a, b and c", two give "a and b", one
// stands alone, and none gives an empty string.
std::string listed(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

// The process as its user knows it: "dash (pid 4120)".
std::string described(pid_t pid)
{
    const auto stat = ProcFs().stat(pid);
    const auto arguments = processArguments(pid);
    // A process can end between being found and being described. Without its stat the kernel name
    // falls back to "process", and without its arguments an empty list is passed, so a sentence
    // can still be built.
    const std::string program = serverRule::programName(stat ? stat->comm : std::string("process"),
        arguments ? arguments->arguments : std::vector<std::string> {});
    return program + " (pid " + std::to_string(pid) + ")";
}

StopCheck checkOnce(const TargetMap& targets, const std::vector<int64_t>& ports)
{
    StopCheck check;
    for (const auto& [pid, startTicks] : targets) {
        // The start ticks guard against a reused pid: a new process that got the number of an
        // ended target is not reported as running.
        if (!isSameLiveProcess(pid, startTicks))
            continue;
        check.running.push_back(described(pid));
    }
    for (int64_t port : ports) {
        if (portListening(port))
            check.openPorts.push_back(port);
    }
    return check;
}

// The keeper that started what listens on the port now, when one of them
// did: the nearest one above the listener's process.
std::optional<std::string> restartedBy(int64_t port, const TargetMap& keepers)
{
    // Goes from port to listening sockets, from their inodes to the owning processes, and from
    // each owner up the parent chain to a keeper.
    std::vector<uint64_t> inodes;
    for (const auto& socket : listenersOnPort(port))
        inodes.push_back(socket.inode);
    if (inodes.empty())
        return std::nullopt;
    SocketOwners owners("/proc");
    const auto table = processTable();
    // More than one socket can listen on a port, so owners are tried until one has a keeper at or
    // above it.
    for (const auto& [inode, owner] : owners.owners(inodes)) {
        if (auto keeper = keeperAbove(owner, table, keepers))
            return described(*keeper);
    }
    return std::nullopt;
}

} // namespace

std::optional<pid_t> keeperAbove(pid_t pid, const ProcessTable& table, const TargetMap& keepers)
{
    std::set<pid_t> seen;
    // Climbs from the pid itself through its parents, and stops at pid 1, at a parent absent from
    // the table, or at a pid already seen. The last keeps a table with a loop in its parent links
    // from holding the climb forever.
    for (auto it = table.find(pid); it != table.end() && it->first > 1 && seen.insert(it->first).second;
         it = table.find(it->second.ppid)) {
        if (auto keeper = keepers.find(it->first); keeper != keepers.end() && keeper->second == it->second.startTicks)
            return it->first;
    }
    return std::nullopt;
}

std::optional<Comeback> comeback(const std::vector<int64_t>& ports, const TargetMap& keepers)
{
    if (keepers.empty())
        return std::nullopt;
    // Ports are tried in the order given, and the first with a keeper behind its listener decides
    // the answer.
    for (int64_t port : ports) {
        if (auto by = restartedBy(port, keepers))
            return Comeback { port, *by };
    }
    return std::nullopt;
}

std::optional<std::string> foreignOwnerOfPort(int64_t port)
{
    const auto listeners = listenersOnPort(port);
    const uid_t self = ::getuid();
    std::optional<uid_t> other;
    for (const auto& socket : listeners) {
        // One listener of this user's is enough to answer "not foreign", even when other users
        // listen on the same port too.
        if (socket.uid == self)
            return std::nullopt;
        other = socket.uid;
    }
    if (!other)
        return std::nullopt;
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    // A lookup that fails or finds no entry falls through to the number, such as "user 1001".
    if (::getpwuid_r(*other, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return std::string(found->pw_name);
    return "user " + std::to_string(*other);
}

TargetMap serverKeepers(const Project& project)
{
    return serverKeepers(project, processTable());
}

TargetMap serverKeepers(const Project& project, const ProcessTable& table)
{
    std::set<pid_t> parts;
    for (const auto& process : project.serverProcesses())
        parts.insert(process.pid);
    TargetMap keepers;
    for (const auto& top : project.serverTops()) {
        const auto self = table.find(top.pid);
        // Start ticks of 0 in the project mean unknown, so then the pid alone has to match.
        // Otherwise a different value means the pid now belongs to another process, whose parent
        // says nothing about this server.
        if (self == table.end() || (top.startTicks != 0 && self->second.startTicks != top.startTicks))
            continue;
        // A job typed at a shell goes whole: only that shell is left to start it again.
        if (auto job = terminalJob(top.pid, table)) {
            keepers.emplace(job->shell.pid, job->shell.startTicks);
            continue;
        }
        const pid_t parent = self->second.ppid;
        // A parent that is itself one of the server processes is no keeper, since it is stopped
        // along with them.
        if (parent <= 1 || parts.contains(parent))
            continue;
        if (auto entry = table.find(parent); entry != table.end())
            keepers.emplace(parent, entry->second.startTicks);
    }
    return keepers;
}

StopCheck awaitStopped(const TargetMap& targets, const std::vector<int64_t>& ports, std::chrono::milliseconds limit,
    const TargetMap& keepers, std::chrono::milliseconds comebackWindow)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<std::chrono::steady_clock::time_point> watchUntil;
    for (;;) {
        StopCheck check = checkOnce(targets, ports);
        const auto now = std::chrono::steady_clock::now();
        // Every process of the server has gone and yet a port listens: when a
        // keeper started what listens there, the server came back.
        const bool keeperLives = !ports.empty() && anyAlive(keepers);
        if (check.running.empty() && !check.openPorts.empty() && keeperLives) {
            if (auto back = comeback(check.openPorts, keepers)) {
                // The open port is now explained by the comeback. Clearing the list lets
                // stillRunningText choose the "came back" sentence, which it uses only when
                // nothing else is left.
                check.openPorts.clear();
                check.cameBack = back;
                return check;
            }
        }
        if (check.done()) {
            // Gone: watched a moment longer while something that could start it again lives.
            if (!keeperLives)
                return check;
            // Set once, at the first look that finds everything gone, and not moved by later
            // looks. The window can run past the deadline: with a limit of 6 s and an end seen at
            // 5 s, the watch lasts until about 7 s.
            if (!watchUntil)
                watchUntil = now + comebackWindow;
            if (now >= *watchUntil)
                return check;
        } else if (now >= deadline) {
            // The check is returned as it stands, with whatever still runs or listens. The
            // deadline is tested after a look, so even a limit of 0 gets one.
            return check;
        }
        std::this_thread::sleep_for(CheckPause);
    }
}

StopCheck awaitStopped(const TargetMap& targets, const std::vector<int64_t>& ports, std::chrono::milliseconds limit)
{
    return awaitStopped(targets, ports, limit, {});
}

std::chrono::milliseconds stopWait(double graceSeconds)
{
    // A grace period of 5 gives 6000 ms, a negative one counts as 0 and gives 1000 ms, and NaN or
    // infinity counts as 3 and gives 4000 ms.
    const double seconds = std::isfinite(graceSeconds) ? std::max(graceSeconds, 0.0) : 3.0;
    return std::chrono::milliseconds(static_cast<int64_t>((std::floor(seconds) + 1) * 1000));
}

std::optional<std::string> stillRunningText(const std::string& name, const StopCheck& check)
{
    if (check.done())
        return std::nullopt;
    if (check.cameBack && check.running.empty() && check.openPorts.empty()) {
        const auto& back = *check.cameBack;
        return name + " came back on port " + std::to_string(back.port) + ": " + back.by
            + " started it again. Stop it there.";
    }
    std::string text = name + " is still running";
    if (!check.running.empty())
        text += ": " + listed(check.running);
    if (!check.openPorts.empty()) {
        std::vector<std::string> ports;
        for (int64_t port : check.openPorts)
            ports.push_back(std::to_string(port));
        // The ports follow ": " when they are the only thing left and "; " after a list of
        // processes, as in "web is still running: node (pid 4120); ports 3000 and 3001 are still
        // served."
        text += std::string(check.running.empty() ? ": " : "; ") + (ports.size() == 1 ? "port " : "ports ")
            + listed(ports) + (ports.size() == 1 ? " is" : " are") + " still served";
    }
    return text + ".";
}

std::vector<ProcessRef> serverRefs(const Project& project)
{
    std::vector<ProcessRef> refs;
    for (const auto& process : project.serverProcesses())
        refs.push_back({ process.pid, process.startTicks });
    return refs;
}

std::vector<int64_t> serverPorts(const Project& project)
{
    std::vector<int64_t> ports;
    for (const auto& process : project.serverProcesses())
        ports.insert(ports.end(), process.ports.begin(), process.ports.end());
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

TargetMap serverTargets(const Project& project)
{
    return targets(serverRefs(project));
}

CleanupReport stopCandidates(const std::vector<Project>& candidates, double graceSeconds, const StopFunction& stop,
    bool force)
{
    CleanupReport report;
    // Taken before the first signal: once a server is gone, its children are
    // adopted elsewhere and can't be found as its own.
    std::vector<TargetMap> targetsOf;
    std::vector<TargetMap> keepersOf;
    // Marks the candidates whose stop reported no failure. Only those are waited for, so a failed
    // stop adds one sentence and not two.
    std::vector<bool> waited(candidates.size(), false);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto refs = serverRefs(candidates[i]);
        targetsOf.push_back(targets(refs));
        // Pushed before the early continue, so that targetsOf and keepersOf keep the same indexes
        // as candidates for the second loop.
        keepersOf.push_back(serverKeepers(candidates[i]));
        // Nothing the scan saw still runs: there is nothing to stop, and nothing to claim.
        if (targetsOf.back().empty())
            continue;
        auto failure = stop ? stop(refs, candidates[i].name, force, graceSeconds)
                            : ServerControl::stop(refs, candidates[i].name, force, graceSeconds);
        if (failure)
            report.failures.push_back(*failure);
        else
            waited[i] = true;
    }
    // Every signal went out together, so one deadline serves them all.
    const auto deadline = std::chrono::steady_clock::now() + stopWait(graceSeconds);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!waited[i])
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Waiting for earlier candidates may have used up the shared deadline, making the rest
        // negative. Clamped to 0, it still allows one look, so a server that ended meanwhile is
        // counted as stopped.
        const auto check = awaitStopped(targetsOf[i], serverPorts(candidates[i]),
            std::max(left, std::chrono::milliseconds(0)), keepersOf[i]);
        if (auto still = stillRunningText(candidates[i].name, check)) {
            report.failures.push_back(*still);
        } else {
            ++report.stopped;
            report.stoppedIndexes.push_back(i);
        }
    }
    return report;
}

} // namespace tarnel::ServerControl
