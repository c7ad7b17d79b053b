#include "projects/ServerRestart.h"

#include "base/MainThread.h"
#include "base/PrivateFiles.h"
#include "base/Sha256.h"
#include "base/XdgDirs.h"
#include "platform/ProcFiles.h"
#include "platform/ProcFs.h"
#include "platform/ProcessArguments.h"
#include "platform/ProcessSignal.h"
#include "platform/SockDiag.h"
#include "platform/SocketTable.h"
#include "platform/UserDefaults.h"
#include "projects/CommandLine.h"
#include "projects/LaunchCommand.h"
#include "projects/ServerStopCheck.h"
#include "projects/SmallTextFile.h"
#include "projects/TerminalJob.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <set>
#include <thread>

extern char** environ;

namespace tarnel::ServerControl {

namespace {

constexpr int PortWaitAttempts = 20;
constexpr auto PortBusyPause = std::chrono::milliseconds(250);
constexpr auto PollPause = std::chrono::milliseconds(200);

// The outer shell puts the server in the background and says its pid; the log
// path, the shell and the command arrive as $0, $1 and $2, so none of them is
// ever parsed as script text here. The server's shell is no login shell: a
// profile would set its variables over the environment the server had.
constexpr const char* RelaunchLine = "nohup \"$1\" -c \"$2\" >>\"$0\" 2>&1 </dev/null & echo $!";
// Without the server's environment, a login shell gives it the user's usual one.
constexpr const char* LoginRelaunchLine = "nohup \"$1\" -l -c \"$2\" >>\"$0\" 2>&1 </dev/null & echo $!";

// The last line a relaunched server's log gets when it ends.
std::string endedLine(const std::string& status)
{
    return "tarnel: the server ended (exit status " + status + ").";
}

// After the server's command, in the same login shell: a server that ends later
// says so at the end of its log. The command stands on lines of its own, so a
// comment at its end cannot swallow what follows.
std::string exitReport()
{
    return "\ntarnel_status=$?; echo \"" + endedLine("$tarnel_status") + "\"";
}

// What a relaunched server's shell runs: the command in a subshell, so one that ends with
// `exit` still has its end reported.
std::string launcherScript(const std::string& command)
{
    return "(\n" + command + "\n)" + exitReport();
}

// The command inside a launcher's script, for a process that is one (its words end in
// `-c SCRIPT`); none for any other.
std::optional<std::string> relaunchedCommand(const std::vector<std::string>& arguments)
{
    if (arguments.size() < 3 || arguments[arguments.size() - 2] != "-c")
        return std::nullopt;
    const std::string& script = arguments.back();
    const std::string empty = launcherScript("");
    const std::size_t head = empty.find('\n') + 1; // "(\n"
    const std::string_view tail = std::string_view(empty).substr(head);
    if (script.size() < empty.size() || !script.starts_with(std::string_view(empty).substr(0, head))
        || !script.ends_with(tail))
        return std::nullopt;
    return script.substr(head, script.size() - empty.size());
}

std::vector<std::string> environmentStrings(const std::map<std::string, std::string>& environment)
{
    std::vector<std::string> strings;
    for (const auto& [name, value] : environment)
        strings.push_back(name + "=" + value);
    return strings;
}

constexpr std::size_t TailLines = 8;
constexpr std::streamoff TailBytes = 4096;

std::vector<std::string> logTail(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    const std::streamoff start = size > TailBytes ? size - TailBytes : 0;
    file.seekg(start);
    std::string text(static_cast<std::size_t>(std::max<std::streamoff>(size - start, 0)), '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    std::vector<std::string> lines;
    std::size_t at = 0;
    // A line cut by the window's start is not shown.
    if (start > 0) {
        const auto first = text.find('\n');
        at = first == std::string::npos ? text.size() : first + 1;
    }
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty())
            lines.push_back(std::move(line));
        at = end + 1;
    }
    if (lines.size() > TailLines)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(TailLines));
    return lines;
}

// Whether the relaunched command's end, written last to its log, was a clean one.
bool endedWell(const std::string& logPath)
{
    const auto lines = logTail(logPath);
    return !lines.empty() && lines.back() == endedLine("0");
}

bool isRunning(pid_t pid, uint64_t startTicks)
{
    return startTicks != 0 && isSameLiveProcess(pid, startTicks);
}

void finishRestart(TargetMap targets, TargetMap keepers, std::vector<int64_t> ports, std::vector<Launch> launches,
    Project project, std::function<void(RestartOutcome)> completion, RestartTiming timing)
{
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::milliseconds(static_cast<int64_t>(timing.graceSeconds * 1000));
    while (std::chrono::steady_clock::now() < deadline && anyAlive(targets))
        std::this_thread::sleep_for(PollPause);
    killSurvivors(targets);
    // Read from the socket table: a probe by connecting could itself take the port.
    for (int attempt = 0; attempt < PortWaitAttempts; ++attempt) {
        if (std::none_of(ports.begin(), ports.end(), portListening))
            break;
        std::this_thread::sleep_for(PortBusyPause);
    }

    RestartOutcome outcome;
    struct Started {
        pid_t pid;
        uint64_t startTicks;
    };
    std::vector<Started> started;
    ProcFs proc;
    for (std::size_t i = 0; i < launches.size(); ++i) {
        // Named after the port its process listened on, so two servers' logs never swap.
        const auto& own = launches[i].ports;
        const std::string tag = !own.empty() ? std::to_string(own.front())
            : launches.size() == 1 && !ports.empty() ? std::to_string(ports.front())
                                                      : std::to_string(i + 1);
        const std::string path = logFile(project, tag);
        std::error_code ignored;
        std::filesystem::rename(path, path + ".1", ignored);
        // Made here, 0600, so the shell appends to a private file of ours rather than
        // making one by the umask (or following whatever link has the name).
        createPrivateFileIfMissing(path);
        auto pid = spawnDetached(launches[i], path);
        if (!pid) {
            outcome.error = RestartError { RestartError::Kind::unreadable, project.name };
            outcome.logPaths = { path };
            break;
        }
        auto stat = proc.stat(*pid);
        started.push_back({ *pid, stat ? stat->startTicks : 0 });
        outcome.logPaths.push_back(path);
    }

    // Success only when the servers really came up: every launch that had ports
    // listens on them again, and every one without ports is still running when the
    // window ends. A launch that ends first has failed.
    if (!outcome.error) {
        const bool anyPorts = std::any_of(launches.begin(), launches.end(), [](const Launch& l) { return !l.ports.empty(); })
            || (launches.size() == 1 && !ports.empty());
        const auto confirmUntil = std::chrono::steady_clock::now()
            + (anyPorts ? timing.confirmWithPorts : timing.confirmWithoutPorts);
        std::vector<bool> up(started.size(), false);
        // How each launch that ended before its ports listened ended, read from its log once.
        std::vector<std::optional<bool>> endedClean(started.size());
        const auto fail = [&](std::size_t i) {
            outcome.error = RestartError { RestartError::Kind::unreadable, project.name };
            outcome.logPaths = { outcome.logPaths[i] };
            outcome.logTail = logTail(outcome.logPaths.front());
        };
        for (;;) {
            const bool windowOver = std::chrono::steady_clock::now() >= confirmUntil;
            bool decided = true;
            for (std::size_t i = 0; i < started.size() && !outcome.error; ++i) {
                auto own = launches[i].ports;
                if (own.empty() && launches.size() == 1)
                    own = ports;
                // Served by the relaunched tree, or by a process started since the relaunch
                // (a script that detached its server and ended): a port the old server or some
                // other program still holds is no sign that this server came back.
                if (!up[i] && !own.empty())
                    up[i] = std::all_of(own.begin(), own.end(), [&](int64_t port) {
                        return portServedBy(port, started[i].pid, started[i].startTicks, keepers);
                    });
                if (up[i])
                    continue;
                const bool running = isRunning(started[i].pid, started[i].startTicks);
                // A launcher that put its server in the background and ended well (a script
                // ending in `server &`): the ports may still come up, outside its tree.
                if (!running && !own.empty() && !endedClean[i])
                    endedClean[i] = endedWell(outcome.logPaths[i]);
                const bool handedOn = !running && !own.empty() && !windowOver && endedClean[i].value_or(false);
                // Ended before its ports listened, or before the window was over.
                if ((!running && !handedOn) || (windowOver && !own.empty()))
                    fail(i);
                else if (!windowOver)
                    decided = false;
            }
            if (outcome.error || decided)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    postToMain([completion = std::move(completion), outcome = std::move(outcome)] { completion(outcome); });
}

// One job's try at a restart by its own keeper: its listeners alone were stopped.
struct Probe {
    std::size_t launch = 0;
    TargetMap listeners;
    TargetMap keepers; // the rest of the job, and the shell: what may start the server again
    TerminalJob job;
    std::optional<std::string> respawnedBy;
    bool decided = false;
    std::optional<std::chrono::steady_clock::time_point> overSince;
};

constexpr auto OverSettle = std::chrono::milliseconds(600);

bool hasLiveChild(pid_t parent, const ProcessTable& table)
{
    return std::any_of(table.begin(), table.end(), [&](const auto& entry) { return entry.second.ppid == parent; });
}

// Every port listens again through a process one of the probe's keepers started.
std::optional<std::string> servedAgain(const std::vector<int64_t>& ports, const TargetMap& keepers)
{
    std::optional<std::string> by;
    for (int64_t port : ports) {
        auto back = comeback({ port }, keepers);
        if (!back)
            return std::nullopt;
        by = back->by;
    }
    return by;
}

// Restarts a project of which some servers are jobs typed at a shell: each job
// is first left to what in it starts its server again; the others, and the jobs
// nothing restarted, are stopped whole and started again as typed.
void restartWithJobs(TargetMap targets, TargetMap keepers, std::vector<int64_t> ports, std::vector<Launch> launches,
    std::vector<Probe> probes, Project project, std::function<void(RestartOutcome)> completion, RestartTiming timing)
{
    const auto started = std::chrono::steady_clock::now();
    const auto killAt = started + std::chrono::milliseconds(static_cast<int64_t>(timing.graceSeconds * 1000));
    const auto windowEnd = started + std::max(timing.respawnWindow, std::chrono::milliseconds(0));
    bool killed = false;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (!killed && now >= killAt) {
            for (const auto& probe : probes)
                killSurvivors(probe.listeners);
            killed = true;
        }
        const ProcessTable table = processTable();
        bool open = false;
        for (auto& probe : probes) {
            if (probe.decided)
                continue;
            if (!anyAlive(probe.listeners)) {
                probe.respawnedBy = servedAgain(launches[probe.launch].ports, probe.keepers);
                // Nothing of the job is left to start it again: the shell is back at its prompt.
                const bool over = !anyAlive(probe.keepers) || (!hasLiveChild(probe.job.shell.pid, table)
                    && std::none_of(probe.keepers.begin(), probe.keepers.end(), [&](const auto& keeper) {
                           return keeper.first != probe.job.shell.pid && isSameLiveProcess(keeper.first, keeper.second);
                       }));
                // Held a moment: a loop's shell has no child between two of its commands.
                if (!over)
                    probe.overSince.reset();
                else if (!probe.overSince)
                    probe.overSince = now;
                const bool settled = probe.overSince && now - *probe.overSince >= OverSettle;
                probe.decided = probe.respawnedBy.has_value() || settled || now >= windowEnd;
            }
            open = open || !probe.decided;
        }
        if (!open || (now >= windowEnd && killed))
            break;
        std::this_thread::sleep_for(PollPause);
    }

    RestartOutcome respawned;
    std::vector<bool> byKeeper(launches.size(), false);
    for (const auto& probe : probes) {
        if (probe.respawnedBy) {
            respawned.respawnedBy.push_back(*probe.respawnedBy);
            byKeeper[probe.launch] = true;
        }
    }
    // What the keepers restarted is left to them; the rest goes whole and runs again.
    std::vector<Launch> rest;
    std::vector<int64_t> restPorts;
    std::vector<std::thread> stops;
    for (std::size_t i = 0; i < launches.size(); ++i) {
        if (byKeeper[i]) {
            for (int64_t port : launches[i].ports)
                std::erase(ports, port);
            continue;
        }
        rest.push_back(launches[i]);
    }
    for (auto& probe : probes) {
        if (!probe.respawnedBy) {
            stops.emplace_back([job = probe.job, grace = timing.graceSeconds] {
                stopJob(job, grace, [](pid_t pid, uint64_t startTicks, int signal) {
                    return signalProcess(pid, startTicks, signal);
                });
            });
        }
    }
    for (auto& probe : probes) {
        if (probe.respawnedBy) {
            std::erase_if(targets, [&](const auto& target) {
                return probe.job.members.contains(target.first) || probe.listeners.contains(target.first);
            });
        }
    }
    for (auto& stop : stops)
        stop.join();
    if (rest.empty()) {
        postToMain([completion = std::move(completion), respawned = std::move(respawned)] { completion(respawned); });
        return;
    }
    auto report = [completion = std::move(completion), respawnedBy = respawned.respawnedBy](RestartOutcome outcome) {
        outcome.respawnedBy = respawnedBy;
        completion(std::move(outcome));
    };
    finishRestart(std::move(targets), std::move(keepers), std::move(ports), std::move(rest), std::move(project),
        std::move(report), timing);
}

// Whether a shell's script can be found again where it would be started. A script may have
// changed folder since it started (a `cd` in it, or in a subshell of it that went on to start
// the server) while its path stays relative to the folder it started in: run again from where
// it is now, it could only fail, so the server is left running. A bare name the shell may also
// look up in PATH is not judged.
bool scriptReachable(const std::string& script, const std::string& directory)
{
    return script.starts_with('/') || script.find('/') == std::string::npos
        || pathExists(directory + "/" + script);
}

std::string gapText(TypedCommandGap gap)
{
    switch (gap) {
    case TypedCommandGap::memberEnded:
        return "a command of its pipeline has ended";
    case TypedCommandGap::shellCommand:
        return "part of it runs in the shell itself, as a loop or a subshell does";
    case TypedCommandGap::unreadable:
        break;
    }
    return "its command line can't be read";
}

} // namespace

std::optional<std::string> launcherCommand(const std::vector<std::string>& arguments)
{
    return relaunchedCommand(arguments);
}

std::string notReproducibleText(const RestartError& error)
{
    return "Tarnel can't start " + error.name + " again as it was typed: "
        + (error.reason.empty() ? gapText(TypedCommandGap::unreadable) : error.reason) + ". Nothing was changed.";
}

std::vector<ProjectProcess> rootProcesses(const Project& project)
{
    // Only the servers' tops: an editor, a REPL or a launcher that started other
    // work too is never run again.
    return project.serverTops();
}

LaunchResult launch(const Project& project)
{
    LaunchResult result;
    std::set<std::string> seen;
    std::set<int32_t> jobsSeen;
    const auto parents = processTable();
    for (const auto& process : rootProcesses(project)) {
        auto unreadable = [&] {
            result.launches.clear();
            result.error = RestartError { RestartError::Kind::unreadable, process.name };
            return result;
        };
        // Arguments of a process that is no longer the one the scan saw are not its own.
        if (process.startTicks == 0 || !isSameLiveProcess(process.pid, process.startTicks))
            return unreadable();
        // A server typed at a shell with job control runs again as its whole command line.
        if (auto job = terminalJob(process.pid, parents)) {
            if (!jobsSeen.insert(job->group).second)
                continue;
            auto typed = typedCommand(*job, parents);
            if (!typed.typed) {
                result.launches.clear();
                result.error = RestartError { RestartError::Kind::notReproducible, project.name, gapText(typed.gap) };
                return result;
            }
            if (!pathExists(typed.typed->directory)) {
                result.launches.clear();
                result.error = RestartError { RestartError::Kind::gone, project.name };
                return result;
            }
            std::vector<int64_t> ports;
            for (const auto& member : project.processes) {
                if (job->members.contains(member.pid))
                    ports.insert(ports.end(), member.ports.begin(), member.ports.end());
            }
            std::sort(ports.begin(), ports.end());
            ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
            result.launches.push_back({ std::move(typed.typed->command), std::move(typed.typed->directory),
                std::move(typed.typed->environment), std::move(ports), job->group });
            continue;
        }
        auto arguments = processArguments(process.pid);
        if (!arguments)
            return unreadable();
        std::string directory = workingDirectory(process.pid).value_or(project.path);
        if (!pathExists(directory)) {
            result.launches.clear();
            result.error = RestartError { RestartError::Kind::gone, project.name };
            return result;
        }
        if (auto script = scriptFileArgument(arguments->arguments); script && !scriptReachable(*script, directory))
            return unreadable();
        // What its children say of it, for a process that rewrote its own title.
        std::vector<ProcessArguments> children;
        for (const auto& [pid, entry] : parents) {
            if (entry.ppid != process.pid)
                continue;
            if (auto child = processArguments(pid); child && isSameLiveProcess(pid, entry.startTicks))
                children.push_back(std::move(*child));
        }
        // A server restarted here before runs under the launcher that started it, which
        // can stand at the top of its tree: its own command is run again, not the launcher
        // around it (which would wrap one launcher in another at every restart).
        auto command = relaunchedCommand(arguments->arguments);
        if (!command)
            command = launchCommand::command(*arguments, directory, children);
        if (!command || !isSameLiveProcess(process.pid, process.startTicks))
            return unreadable();
        // The ports of the process and of everything it started: its log is named after them.
        std::vector<int64_t> ports;
        std::set<pid_t> tree = descendants({ process.pid }, parents);
        tree.insert(process.pid);
        for (const auto& member : project.processes) {
            if (tree.contains(member.pid))
                ports.insert(ports.end(), member.ports.begin(), member.ports.end());
        }
        std::sort(ports.begin(), ports.end());
        ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
        if (!seen.insert(directory + "\n" + *command).second)
            continue;
        result.launches.push_back({ *command, directory, arguments->environment, std::move(ports) });
    }
    if (result.launches.empty())
        result.error = RestartError { RestartError::Kind::unreadable, project.name };
    return result;
}

void restart(const Project& project, std::vector<Launch> launches, std::vector<int64_t> ports,
    std::function<void(RestartOutcome)> completion, RestartTiming timing)
{
    std::vector<ProcessRef> processes;
    for (const auto& process : project.serverProcesses())
        processes.push_back({ process.pid, process.startTicks });
    TargetMap map = targets(processes);
    // Read before the first signal: what started the servers in their own session
    // (a loop typed at the user's shell) and may start them again. A subreaper
    // that adopted a detached server started nothing.
    const ProcessTable table = processTable();
    std::set<int32_t> sessions;
    for (const auto& [pid, startTicks] : map) {
        if (auto it = table.find(pid); it != table.end())
            sessions.insert(it->second.session);
    }
    TargetMap keepers;
    for (const auto& [pid, startTicks] : serverKeepers(project, table)) {
        if (auto it = table.find(pid); it != table.end() && sessions.contains(it->second.session))
            keepers.emplace(pid, startTicks);
    }
    std::vector<Probe> probes;
    TargetMap inJobs;
    for (std::size_t i = 0; i < launches.size(); ++i) {
        if (launches[i].jobGroup == 0)
            continue;
        std::optional<TerminalJob> job;
        for (const auto& top : project.serverTops()) {
            if (auto found = terminalJob(top.pid, table); found && found->group == launches[i].jobGroup) {
                job = std::move(found);
                break;
            }
        }
        if (!job)
            continue;
        Probe probe;
        probe.launch = i;
        probe.job = *job;
        for (const auto& process : project.serverProcesses()) {
            if (!process.ports.empty() && job->members.contains(process.pid) && process.startTicks != 0)
                probe.listeners[process.pid] = process.startTicks;
        }
        std::vector<pid_t> listening;
        for (const auto& [pid, startTicks] : probe.listeners)
            listening.push_back(pid);
        const std::set<pid_t> below = descendants(listening, table);
        probe.keepers = job->members;
        std::erase_if(probe.keepers, [&](const auto& member) {
            return probe.listeners.contains(member.first) || below.contains(member.first);
        });
        probe.keepers.emplace(job->shell.pid, job->shell.startTicks);
        TargetMap members = job->members;
        inJobs.merge(members);
        // Without a port to watch nothing tells a restart by its keeper: it goes whole.
        if (probe.listeners.empty() || launches[i].ports.empty())
            probe.decided = true;
        probes.push_back(std::move(probe));
    }
    if (probes.empty()) {
        for (const auto& [pid, startTicks] : map)
            signalProcess(pid, startTicks, SIGTERM);
        std::thread(finishRestart, std::move(map), std::move(keepers), std::move(ports), std::move(launches), project,
            std::move(completion), timing)
            .detach();
        return;
    }
    // What runs outside the jobs goes at once; each job's listeners alone are stopped first.
    for (const auto& [pid, startTicks] : map) {
        if (!inJobs.contains(pid))
            signalProcess(pid, startTicks, SIGTERM);
    }
    for (const auto& probe : probes) {
        if (!probe.decided) {
            for (const auto& [pid, startTicks] : probe.listeners)
                signalProcess(pid, startTicks, SIGTERM);
        }
    }
    std::thread(restartWithJobs, std::move(map), std::move(keepers), std::move(ports), std::move(launches),
        std::move(probes), project, std::move(completion), timing)
        .detach();
}

void restart(const Project& project, std::vector<Launch> launches, std::vector<int64_t> ports,
    std::function<void(RestartOutcome)> completion)
{
    RestartTiming timing;
    timing.graceSeconds = graceSeconds(UserDefaults(UserDefaults::standardFile()));
    restart(project, std::move(launches), std::move(ports), std::move(completion), timing);
}

std::string logFile(const Project& project, const std::string& tag, const std::filesystem::path& logsDir)
{
    const std::filesystem::path dir = logsDir.empty() ? xdg::tarnelLogsDir() : logsDir;
    // Servers write what they like into their logs, tokens included: only the user reads them.
    createPrivateFolders(dir);
    narrowToPrivate(dir);
    return (dir / (logName(project.path.empty() ? project.name : project.path) + "-" + tag + ".log")).string();
}

std::string logName(const std::string& projectPath)
{
    // The folder, not the shown name: that one changes with the other projects
    // running. Two folders of one name (clientA/web, clientB/web) are told apart
    // by a short digest of the whole path, so their logs never mix.
    std::string_view folder = projectPath;
    while (folder.size() > 1 && folder.ends_with('/'))
        folder.remove_suffix(1);
    const auto slash = folder.rfind('/');
    std::string name = safeFileName(slash == std::string_view::npos ? folder : folder.substr(slash + 1));
    if (folder.starts_with('/')) {
        Sha256 hasher;
        sha256Digest(folder, hasher);
        name += "-" + sha256Hex(hasher.finish()).substr(0, 8);
    }
    return name;
}

std::string loginShell()
{
    // The commands we build are POSIX shell text, so a login shell of another
    // language (fish, nu, xonsh, csh) would read them differently: those users get
    // /bin/sh, which still loads their ~/.profile as a login shell.
    static constexpr std::array<std::string_view, 8> PosixShells = { "sh", "bash", "zsh", "dash", "ksh", "mksh",
        "ash", "yash" };
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell && entry->pw_shell[0] == '/'
        && ::access(entry->pw_shell, X_OK) == 0) {
        const std::string_view shell = entry->pw_shell;
        const std::string_view name = shell.substr(shell.rfind('/') + 1);
        if (std::find(PosixShells.begin(), PosixShells.end(), name) != PosixShells.end())
            return std::string(shell);
    }
    return "/bin/sh";
}

bool portServedBy(int64_t port, pid_t root, uint64_t since, const TargetMap& keepers)
{
    std::set<uint64_t> inodes;
    for (const auto& socket : listenersOnPort(port))
        inodes.insert(socket.inode);
    if (inodes.empty())
        return false;
    const auto table = processTable();
    std::set<pid_t> tree = descendants({ root }, table);
    tree.insert(root);
    if (since != 0) {
        for (const auto& [pid, entry] : table) {
            if (entry.startTicks >= since && !keeperAbove(pid, table, keepers))
                tree.insert(pid);
        }
    }
    for (pid_t pid : tree) {
        for (uint64_t inode : socketInodes(pid)) {
            if (inodes.contains(inode))
                return true;
        }
    }
    return false;
}

bool portListening(int64_t port)
{
    return !listenersOnPort(port).empty();
}

std::optional<pid_t> spawnDetached(const Launch& launch, const std::string& logPath)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addchdir_np(&actions, launch.directory.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

    const bool ownEnvironment = !launch.environment.empty();
    const std::string shell = ownEnvironment ? "/bin/sh" : loginShell();
    std::vector<std::string> words = { "sh", "-c", ownEnvironment ? RelaunchLine : LoginRelaunchLine, logPath, shell,
        launcherScript(launch.command) };
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> strings = environmentStrings(launch.environment);
    std::vector<char*> envp;
    for (auto& entry : strings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t shellPid = 0;
    const int spawned = ::posix_spawn(&shellPid, "/bin/sh", &actions, &attributes, argv.data(),
        launch.environment.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[64];
        for (;;) {
            const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            output.append(buffer, static_cast<std::size_t>(got));
        }
        // The shell exits as soon as the server is in the background; reap it.
        int status = 0;
        while (::waitpid(shellPid, &status, 0) < 0 && errno == EINTR) { }
    }
    ::close(pipeFds[0]);
    if (spawned != 0)
        return std::nullopt;
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        output.pop_back();
    int pid = 0;
    auto [ptr, ec] = std::from_chars(output.data(), output.data() + output.size(), pid);
    if (ec != std::errc() || ptr != output.data() + output.size() || pid < 2)
        return std::nullopt;
    return pid;
}

} // namespace tarnel::ServerControl
