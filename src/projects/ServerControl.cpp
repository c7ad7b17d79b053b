/*
 * Stops servers by signalling their processes, each pinned to its start time so that a reused pid
 * is not taken for the old process. A stop reads the process table once, drops the given processes
 * that are gone or replaced, finds their terminal jobs and widens the rest to their descendants. A
 * forced stop sends SIGKILL to all targets; otherwise jobs are interrupted, the others get
 * SIGTERM, and a background thread sends SIGKILL after the grace time. The result is empty on
 * success, else a sentence for the user.
 */
#include "projects/ServerControl.h"

#include "platform/ProcFs.h"
#include "platform/ProcessSignal.h"
#include "platform/UserDefaults.h"
#include "projects/TerminalJob.h"
#include "readers/AppQuit.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace tarnel::ServerControl {

bool isSameLiveProcess(pid_t pid, uint64_t startTicks)
{
    auto stat = ProcFs().stat(pid);
    // A zombie has exited; it only waits for its parent to reap it.
    return stat && stat->startTicks == startTicks && stat->state != 'Z' && stat->state != 'X';
}

std::map<pid_t, pid_t> processParents()
{
    std::map<pid_t, pid_t> parents;
    for (const auto& [pid, entry] : processTable())
        parents[pid] = entry.ppid;
    return parents;
}

// Processes that end between the listing and their stat are skipped, and zombies are left out, so
// a pid absent from the table counts as gone.
ProcessTable processTable()
{
    ProcessTable table;
    ProcFs proc;
    for (pid_t pid : proc.listPids()) {
        if (auto stat = proc.stat(pid); stat && stat->state != 'Z' && stat->state != 'X')
            table[pid] = { stat->ppid, stat->startTicks, stat->session, stat->processGroup, stat->terminal };
    }
    return table;
}

namespace {

template <typename Parent>
std::set<pid_t> descendantsOf(const std::vector<pid_t>& pids, const std::map<pid_t, Parent>& parents,
    pid_t (*parentOf)(const Parent&))
{
    // The table maps child to parent; turning it round once lets the walk below find children
    // without searching the whole table for each pid.
    std::map<pid_t, std::vector<pid_t>> children;
    for (const auto& [pid, parent] : parents)
        children[parentOf(parent)].push_back(pid);
    std::vector<pid_t> stack(pids.begin(), pids.end());
    std::set<pid_t> visited;
    while (!stack.empty()) {
        const pid_t pid = stack.back();
        stack.pop_back();
        auto it = children.find(pid);
        if (it == children.end())
            continue;
        for (pid_t child : it->second) {
            // Entries are read one after another, so reused pids could make the parent links form
            // a loop; a pid is pushed only on its first visit, which ends the walk.
            if (child > 1 && visited.insert(child).second)
                stack.push_back(child);
        }
    }
    // A given pid below another given one is reached too and taken out here: for 10 and its child
    // 20, whose child is 30, the result is 30 alone.
    for (pid_t pid : pids)
        visited.erase(pid);
    return visited;
}

} // namespace

bool isApplicationScope(const std::string& cgroup)
{
    // Only the last path component names the unit: "/user.slice/app-x.scope" matches,
    // "/user.slice/session-2.scope" doesn't.
    const auto slash = cgroup.rfind('/');
    const std::string_view unit = std::string_view(cgroup).substr(slash == std::string::npos ? 0 : slash + 1);
    return unit.ends_with(".scope") && (unit.starts_with("app-") || unit.starts_with("snap."));
}

std::set<pid_t> descendants(const std::vector<pid_t>& pids, const std::map<pid_t, pid_t>& parents)
{
    return descendantsOf<pid_t>(pids, parents, [](const pid_t& parent) { return parent; });
}

std::set<pid_t> descendants(const std::vector<pid_t>& pids, const ProcessTable& table)
{
    return descendantsOf<ProcessEntry>(pids, table, [](const ProcessEntry& entry) { return entry.ppid; });
}

TargetMap serverDescendants(const std::vector<ProcessRef>& roots, const ProcessTable& table)
{
    std::vector<pid_t> pids;
    std::set<int32_t> sessions;
    std::set<std::string> scopes;
    ProcFs proc;
    for (const auto& root : roots) {
        pids.push_back(root.pid);
        if (auto it = table.find(root.pid); it != table.end())
            sessions.insert(it->second.session);
        if (auto cgroup = proc.cgroup(root.pid))
            scopes.insert(*cgroup);
    }
    const pid_t self = ::getpid();
    TargetMap map;
    for (pid_t pid : descendants(pids, table)) {
        if (pid < 2 || pid == self)
            continue;
        const auto& entry = table.at(pid);
        // A descendant that moved to a session of its own, as a daemon does, is left running.
        if (!sessions.contains(entry.session))
            continue;
        // An application started from the server can share its session yet have its own scope, and
        // is spared. When the cgroup can't be read, the session alone decides.
        if (auto cgroup = proc.cgroup(pid); cgroup && !scopes.contains(*cgroup) && isApplicationScope(*cgroup))
            continue;
        map[pid] = entry.startTicks;
    }
    return map;
}

namespace {

// The given processes that are still the ones the scan saw.
std::vector<ProcessRef> confirmedProcesses(const std::vector<ProcessRef>& processes, const ProcessTable& table)
{
    const pid_t self = ::getpid();
    std::vector<ProcessRef> confirmed;
    for (const auto& process : processes) {
        // Pid 1 is init, and kill() takes 0 and negative numbers as process groups. A start time
        // of 0 pins nothing, so such a process is refused.
        if (process.pid < 2 || process.pid == self || process.startTicks == 0)
            continue;
        // A pid whose start time changed since the scan is another process now.
        auto it = table.find(process.pid);
        if (it == table.end() || it->second.startTicks != process.startTicks)
            continue;
        confirmed.push_back(process);
    }
    return confirmed;
}

// The targets of the processes: a whole job for one typed at a shell with job
// control, else the process and what it started in its session.
TargetMap targetsIn(const std::vector<ProcessRef>& confirmed, const std::vector<TerminalJob>& jobs,
    const ProcessTable& table)
{
    TargetMap map;
    for (const auto& job : jobs) {
        // merge moves entries out of its argument, so a copy is merged and the job keeps its
        // members.
        TargetMap members = job.members;
        map.merge(members);
    }
    // The shell that made a job is never signalled: the launcher of a restart
    // here ends by itself once its line has, and says so in the log.
    const auto jobShell = [&](pid_t pid) {
        return std::any_of(jobs.begin(), jobs.end(), [&](const TerminalJob& job) { return job.shell.pid == pid; });
    };
    std::vector<ProcessRef> rest;
    for (const auto& process : confirmed) {
        // Jobs went in first, so a process already covered by one isn't added to those whose
        // descendants are looked up.
        if (!map.contains(process.pid) && !jobShell(process.pid)) {
            map[process.pid] = process.startTicks;
            rest.push_back(process);
        }
    }
    map.merge(serverDescendants(rest, table));
    return map;
}

} // namespace

TargetMap targets(const std::vector<ProcessRef>& processes)
{
    // One read gives each process's parent and start time together.
    const ProcessTable table = processTable();
    const auto confirmed = confirmedProcesses(processes, table);
    return targetsIn(confirmed, terminalJobs(confirmed, table), table);
}

double graceSeconds(const UserDefaults& defaults)
{
    auto value = defaults.integerValue("stopGraceSeconds");
    // A missing, zero or negative setting gives 3 seconds; larger values are capped at one day.
    if (!value || *value <= 0)
        return 3;
    return static_cast<double>(std::min<int64_t>(*value, 24 * 3600));
}

std::optional<std::string> stop(const std::vector<ProcessRef>& processes, const std::string& name, bool force,
    double grace)
{
    return stop(processes, name, force, grace, [](pid_t pid, uint64_t startTicks, int signal) {
        return signalProcess(pid, startTicks, signal);
    });
}

std::optional<std::string> stop(const std::vector<ProcessRef>& processes, const std::string& name, bool force,
    double grace, Signaller signaller)
{
    const ProcessTable table = processTable();
    const auto confirmed = confirmedProcesses(processes, table);
    const auto jobs = terminalJobs(confirmed, table);
    const TargetMap map = targetsIn(confirmed, jobs, table);
    const int signal = force ? SIGKILL : SIGTERM;
    int lastError = 0;
    std::size_t failed = 0;
    std::size_t failedGiven = 0;
    // A job typed at a shell is stopped as Ctrl+C in its terminal would, then
    // with the grace steps; what runs outside a job gets SIGTERM at once.
    TargetMap inJobs;
    // On a forced stop inJobs stays empty, so job members go through the loop below and get
    // SIGKILL like the others.
    if (!force) {
        for (const auto& job : jobs) {
            TargetMap members = job.members;
            inJobs.merge(members);
        }
        // One error stands for all jobs here; it is counted as a failure of every given process,
        // which selects the full failure message below.
        if (const int error = interruptJobs(jobs, grace, signaller); error != 0) {
            lastError = error;
            ++failed;
            failedGiven = processes.size();
        }
    }
    TargetMap rest;
    for (const auto& [pid, startTicks] : map) {
        if (inJobs.contains(pid))
            continue;
        // Recorded before the signal is sent, so a process whose SIGTERM failed is still tried
        // with SIGKILL after the grace time.
        rest[pid] = startTicks;
        const int error = signaller(pid, startTicks, signal);
        // Gone meanwhile: that is what a stop wants, not a failure.
        if (error == 0 || error == ESRCH)
            continue;
        lastError = error;
        ++failed;
        // Failures among the given processes are counted apart from those of descendants. With one
        // given process and three descendants, a single failed descendant reads as "1 of 4".
        for (const auto& process : processes) {
            if (process.pid == pid) {
                ++failedGiven;
                break;
            }
        }
    }
    if (!force && !rest.empty()) {
        // The caller doesn't wait for the grace time. The thread outlives this call, so it owns
        // its targets and signaller, and the program must still be running when it wakes. Grace is
        // cut to whole seconds: 2.9 waits 2.
        std::thread([survivors = std::move(rest), grace, signaller] {
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(std::floor(grace)) * 1000));
            killSurvivors(survivors, signaller);
        }).detach();
    }
    if (failed == 0)
        return std::nullopt;
    if (failedGiven > 0 && failedGiven >= processes.size())
        return quitFailureMessage(lastError, name);
    // Some processes went, some did not: say so rather than report a clean stop.
    return name + " was only partly stopped: " + std::to_string(failed) + " of " + std::to_string(map.size())
        + " processes couldn't be signalled (" + std::strerror(lastError) + ").";
}

std::optional<std::string> stop(const std::vector<ProcessRef>& processes, const std::string& name, bool force)
{
    UserDefaults defaults(UserDefaults::standardFile());
    return stop(processes, name, force, graceSeconds(defaults));
}

void killSurvivors(const TargetMap& targets)
{
    for (const auto& [pid, startTicks] : targets)
        signalProcess(pid, startTicks, SIGKILL);
}

void killSurvivors(const TargetMap& targets, const Signaller& signal)
{
    // Errors are ignored: most targets may have ended during the grace time. The start time goes
    // along because a pid may have been reused since.
    for (const auto& [pid, startTicks] : targets)
        signal(pid, startTicks, SIGKILL);
}

bool anyAlive(const TargetMap& targets)
{
    // Looks each process up afresh, so zombies and reused pids count as gone; an empty map gives
    // false.
    for (const auto& [pid, startTicks] : targets) {
        if (isSameLiveProcess(pid, startTicks))
            return true;
    }
    return false;
}

} // namespace tarnel::ServerControl
