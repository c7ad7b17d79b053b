#include "cli/ServerCommands.h"

#include "base/MainThread.h"
#include "cli/CliOutput.h"
#include "cli/CliScan.h"
#include "cli/TerminalText.h"
#include "model/Format.h"
#include "platform/UserDefaults.h"
#include "projects/CommandLine.h"
#include "projects/ProjectsReader.h"
#include "projects/ServerRestart.h"

#include <fcntl.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <map>
#include <thread>
#include <variant>

extern char** environ;

namespace tarnel {
namespace {

constexpr auto ExitPollPause = std::chrono::milliseconds(200);
constexpr auto RunLoopSlice = std::chrono::milliseconds(100);

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Decimal text with an optional sign, within the signed 64-bit range.
std::optional<int64_t> decimalNumber(const std::string& text)
{
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::vector<ServerControl::ProcessRef> serverRefs(const Project& project)
{
    std::vector<ServerControl::ProcessRef> refs;
    for (const auto& process : project.serverProcesses())
        refs.push_back({ process.pid, process.startTicks });
    return refs;
}

std::string joined(const std::vector<std::string>& items, const std::string& separator)
{
    std::string text;
    for (const auto& item : items) {
        if (!text.empty())
            text += separator;
        text += item;
    }
    return text;
}

bool isExactMatch(const std::string& target, const Project& project)
{
    if (auto number = decimalNumber(target)) {
        const auto ports = project.ports();
        return std::find(ports.begin(), ports.end(), *number) != ports.end();
    }
    return lowered(project.name) == lowered(target);
}

// Asks the question and reads one line: true for "y" or "yes", in any case.
bool confirmed(const std::string& question)
{
    printRaw(question);
    std::string answer;
    if (!std::getline(std::cin, answer))
        return false;
    answer = lowered(answer);
    return answer == "y" || answer == "yes";
}

bool onTerminal()
{
    return ::isatty(0) == 1 && ::isatty(1) == 1;
}

// Resolves the target among the projects that listen on a port; reports and
// returns the status when it does not name exactly one. For a command that ends
// processes (`verb` names it), a target that is only part of a name is confirmed
// first: asked on a terminal, refused elsewhere unless forced.
std::variant<Project, int> resolveOne(const std::optional<std::string>& target, CliContext& context,
    const std::string& verb = {}, bool force = false)
{
    const bool blank = target && target->find_first_not_of(" \t") == std::string::npos;
    if (!target || blank) {
        printError("which server? Give a port or a project name.");
        return 64;
    }
    warmUp(context);
    const auto matches = resolveTarget(*target, cliProjects(cliScan(context, true), false));
    if (matches.empty()) {
        printError("no server matches '" + terminalSafe(*target) + "'.");
        return 1;
    }
    if (matches.size() > 1) {
        std::vector<std::string> names;
        for (const auto& match : matches)
            names.push_back(terminalSafe(match.name));
        printError("'" + terminalSafe(*target) + "' matches " + joined(names, ", ") + "; use a port.");
        return 1;
    }
    const Project& match = matches.front();
    if (verb.empty() || force || isExactMatch(*target, match))
        return match;
    const std::string name = terminalSafe(match.name);
    if (!onTerminal()) {
        printError("'" + terminalSafe(*target) + "' is only part of the name " + name
            + "; give the whole name or a port, or add --force.");
        return 1;
    }
    if (!confirmed(verb + " " + name + "? [y/N] "))
        return 1;
    return match;
}

// The process that listens on the port, with every process above it in the
// project that started it and nothing else that listens: what `stop <port>` ends.
// A shell between them is passed through; an interactive shell is never a top.
std::vector<ServerControl::ProcessRef> portTree(const Project& project, int64_t port)
{
    std::map<int32_t, const ProjectProcess*> byPid;
    for (const auto& process : project.processes)
        byPid[process.pid] = &process;
    std::map<int32_t, std::vector<int32_t>> children;
    for (const auto& process : project.processes)
        children[process.ppid].push_back(process.pid);
    // Whether anything in the process's tree (within the project) listens on another port.
    const auto listensElsewhere = [&](int32_t top) {
        std::vector<int32_t> stack { top };
        std::set<int32_t> seen;
        while (!stack.empty()) {
            const int32_t pid = stack.back();
            stack.pop_back();
            if (!seen.insert(pid).second)
                continue;
            for (int64_t other : byPid.at(pid)->ports) {
                if (other != port)
                    return true;
            }
            for (int32_t child : children[pid])
                stack.push_back(child);
        }
        return false;
    };
    std::vector<ServerControl::ProcessRef> refs;
    std::set<int32_t> chosen;
    for (const auto& process : project.processes) {
        if (process.isShell || std::find(process.ports.begin(), process.ports.end(), port) == process.ports.end())
            continue;
        const ProjectProcess* top = &process;
        std::set<int32_t> seen { process.pid };
        for (auto it = byPid.find(process.ppid); it != byPid.end() && seen.insert(it->first).second;
             it = byPid.find(it->second->ppid)) {
            if (it->second->isShell)
                continue;
            if (listensElsewhere(it->first))
                break;
            top = it->second;
        }
        if (chosen.insert(top->pid).second)
            refs.push_back({ top->pid, top->startTicks });
    }
    return refs;
}

} // namespace

std::vector<Project> resolveTarget(const std::string& target, const std::vector<Project>& candidates)
{
    std::vector<Project> matches;
    if (auto number = decimalNumber(target)) {
        for (const auto& project : candidates) {
            const auto ports = project.ports();
            if (std::find(ports.begin(), ports.end(), *number) != ports.end())
                matches.push_back(project);
        }
        return matches;
    }
    const std::string wanted = lowered(target);
    for (const auto& project : candidates) {
        if (lowered(project.name) == wanted)
            matches.push_back(project);
    }
    if (!matches.empty())
        return matches;
    for (const auto& project : candidates) {
        if (lowered(project.name).find(wanted) != std::string::npos)
            matches.push_back(project);
    }
    return matches;
}

ServerControl::TargetMap stopTargets(const Project& project)
{
    return ServerControl::targets(serverRefs(project));
}

bool waitForExit(const ServerControl::TargetMap& targets, double graceSeconds)
{
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::milliseconds(static_cast<int64_t>((std::max(graceSeconds, 0.0) + 1) * 1000));
    for (;;) {
        if (!ServerControl::anyAlive(targets))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(ExitPollPause);
    }
}

int stopAndReport(const Project& project, bool force, double graceSeconds)
{
    return stopAndReport(project, serverRefs(project), force, graceSeconds);
}

int stopAndReport(const Project& project, const std::vector<ServerControl::ProcessRef>& processes, bool force,
    double graceSeconds)
{
    const std::string name = terminalSafe(project.name);
    // Taken before the first signal: once a server is gone, its children are
    // adopted elsewhere and could no longer be found as its descendants.
    const auto targets = ServerControl::targets(processes);
    if (!processes.empty()) {
        if (auto failure = ServerControl::stop(processes, project.name, force)) {
            printError(terminalSafe(*failure));
            return 1;
        }
    }
    if (!force && !waitForExit(targets, graceSeconds)) {
        printError(name + " is still running.");
        return 1;
    }
    printLine("Stopped " + name + ".");
    return 0;
}

int stopCommand(const std::optional<std::string>& target, CliContext& context, const std::set<std::string>& options)
{
    const bool force = options.contains("--force") || options.contains("-f");
    auto resolved = resolveOne(target, context, "Stop", force);
    if (auto* status = std::get_if<int>(&resolved))
        return *status;
    const Project& project = std::get<Project>(resolved);
    const double grace = ServerControl::graceSeconds(context.defaults);
    // By port: the server that listens there, not the project's other servers.
    if (auto port = decimalNumber(*target)) {
        if (auto tree = portTree(project, *port); !tree.empty())
            return stopAndReport(project, tree, force, grace);
    }
    return stopAndReport(project, force, grace);
}

int targetCommand(const std::optional<std::string>& target, CliContext& context, const ProjectAction& action)
{
    auto resolved = resolveOne(target, context);
    if (auto* status = std::get_if<int>(&resolved))
        return *status;
    return action(std::get<Project>(resolved));
}

int restartCommand(const std::optional<std::string>& target, CliContext& context,
    const std::set<std::string>& options)
{
    const bool force = options.contains("--force") || options.contains("-f");
    auto resolved = resolveOne(target, context, "Restart", force);
    if (auto* status = std::get_if<int>(&resolved))
        return *status;
    return restartAction(std::get<Project>(resolved));
}

int restartAction(const Project& project)
{
    const std::string name = terminalSafe(project.name);
    auto launched = ServerControl::launch(project);
    if (launched.error) {
        printError("couldn't read how " + name + " was started.");
        return 1;
    }
    std::optional<ServerControl::RestartOutcome> outcome;
    ServerControl::restart(project, launched.launches, project.ports(),
        [&outcome](ServerControl::RestartOutcome result) { outcome = std::move(result); });
    while (!outcome)
        RunLoop::main().runUntil([&outcome] { return outcome.has_value(); }, RunLoopSlice);
    if (outcome->failed()) {
        printError(name + " stopped but couldn't be started again.");
        return 1;
    }
    std::vector<std::string> paths;
    for (const auto& path : outcome->logPaths)
        paths.push_back(terminalSafe(path));
    printLine("Restarted " + name + ". Output: " + joined(paths, ", "));
    return 0;
}

int openURL(const std::string& url, bool quiet)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = { program.data(), argument.data(), nullptr };
    pid_t pid = 0;
    flushOutput();
    const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        if (!quiet)
            printError("couldn't open " + url + ": xdg-open could not be started (" + std::strerror(spawned) + ").");
        return 1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int openInBrowser(const Project& project)
{
    const auto ports = project.ports();
    if (ports.empty())
        return 1;
    return openURL("http://localhost:" + std::to_string(ports.front()), false);
}

std::vector<ServerControl::ProcessRef> cleanupProcesses(const Project& project)
{
    std::map<int32_t, const ProjectProcess*> byPid;
    for (const auto& process : project.processes)
        byPid[process.pid] = &process;
    const auto isDevelopment = [](const ProjectProcess& process) {
        if (!process.ports.empty())
            return true;
        if (!process.role)
            return false;
        const auto category = process.role->category;
        return category == ProcessRole::Category::server || category == ProcessRole::Category::build
            || category == ProcessRole::Category::watcher;
    };
    // What started a server and would start it again: a package runner's script
    // or a shell running a script file. Never an agent or an editor.
    const auto isLauncher = [](const ProjectProcess& process) {
        return (process.role && process.role->category == ProcessRole::Category::script) || isShellName(process.name);
    };
    std::set<int32_t> chosen;
    for (const auto& process : project.processes) {
        if (process.isShell || !isDevelopment(process))
            continue;
        chosen.insert(process.pid);
        std::set<int32_t> seen { process.pid };
        for (auto it = byPid.find(process.ppid); it != byPid.end() && seen.insert(it->first).second;
             it = byPid.find(it->second->ppid)) {
            if (it->second->isShell)
                continue;
            if (!isLauncher(*it->second))
                break;
            chosen.insert(it->first);
        }
    }
    std::vector<ServerControl::ProcessRef> refs;
    for (const auto& process : project.processes) {
        if (chosen.contains(process.pid))
            refs.push_back({ process.pid, process.startTicks });
    }
    return refs;
}

std::vector<Project> cleanupCandidates(const std::vector<Project>& projects)
{
    std::vector<Project> candidates;
    for (const auto& project : projects) {
        const bool reason = (project.orphan && project.orphanCleanup) || project.isIdleServer;
        // An editor, a REPL or an agent session in a deleted folder is shown, but
        // a cleanup offers only servers and development tools.
        if (reason && !project.isProtected && !cleanupProcesses(project).empty())
            candidates.push_back(project);
    }
    return candidates;
}

std::string cleanupReason(const Project& project)
{
    if (project.orphan && project.orphanCleanup)
        return *project.orphan == OrphanReason::folderDeleted ? "folder deleted" : "worktree removed";
    if (project.isIdleServer)
        return "idle";
    return {};
}

std::string serverCount(int64_t count)
{
    return countText(count, "server");
}

int cleanupCommand(bool yes, CliContext& context)
{
    warmUp(context);
    const auto candidates = cleanupCandidates(cliScan(context));
    if (candidates.empty()) {
        printLine("Nothing to clean up.");
        return 0;
    }
    for (const auto& project : candidates)
        printLine("  " + terminalSafe(project.name) + "  " + cleanupReason(project) + "  " + memoryText(project.memory()));
    if (!yes) {
        if (!confirmed(candidates.size() == 1 ? "Stop it? [y/N] "
                                              : "Stop these " + std::to_string(candidates.size()) + "? [y/N] "))
            return 1;
    }

    const auto report = stopCandidates(candidates, ServerControl::graceSeconds(context.defaults));
    for (const auto& failure : report.failures)
        printError(failure);
    printLine("Stopped " + serverCount(report.stopped) + ".");
    return report.failures.empty() ? 0 : 1;
}

CleanupReport stopCandidates(const std::vector<Project>& candidates, double graceSeconds, const StopFunction& stop)
{
    CleanupReport report;
    std::vector<ServerControl::TargetMap> targets;
    std::vector<bool> failed(candidates.size(), false);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto refs = cleanupProcesses(candidates[i]);
        targets.push_back(ServerControl::targets(refs));
        if (refs.empty())
            continue;
        auto failure = stop ? stop(refs, candidates[i].name, false, graceSeconds)
                            : ServerControl::stop(refs, candidates[i].name, false, graceSeconds);
        if (failure) {
            report.failures.push_back(terminalSafe(*failure));
            failed[i] = true;
        }
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (failed[i])
            continue;
        if (waitForExit(targets[i], graceSeconds))
            ++report.stopped;
        else
            report.failures.push_back(terminalSafe(candidates[i].name) + " is still running.");
    }
    return report;
}

} // namespace tarnel
