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
#include "projects/ServerStopCheck.h"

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

// The name, also as it was shown while another project of that name ran: a
// folder on the project's path, "/" and the name ("clientA/web"), or the
// ending of its path. Such a name keeps working when the other one has gone.
bool namesProject(const std::string& wanted, const Project& project)
{
    const std::string name = lowered(project.name);
    if (name == wanted)
        return true;
    const auto slash = wanted.find('/');
    if (slash == std::string::npos || slash == 0 || wanted.ends_with('/'))
        return false;
    const std::string path = lowered(project.path);
    if (path.size() > wanted.size() && path.ends_with(wanted) && path[path.size() - wanted.size() - 1] == '/')
        return true;
    const std::string folder = wanted.substr(0, slash);
    const std::string rest = wanted.substr(slash + 1);
    const auto nameSlash = name.find('/');
    if ((nameSlash == std::string::npos ? name : name.substr(nameSlash + 1)) != rest)
        return false;
    return ("/" + path + "/").find("/" + folder + "/") != std::string::npos;
}

bool isExactMatch(const std::string& target, const Project& project)
{
    if (auto number = decimalNumber(target)) {
        const auto ports = project.ports();
        return std::find(ports.begin(), ports.end(), *number) != ports.end();
    }
    return namesProject(lowered(target), project);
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
        // Another user's server (one started with sudo) is never in the scan.
        const auto port = verb.empty() ? std::nullopt : decimalNumber(*target);
        if (auto owner = port ? ServerControl::foreignOwnerOfPort(*port) : std::nullopt) {
            printError(terminalSafe(*owner) + "'s process serves port " + std::to_string(*port)
                + "; Tarnel can't stop it.");
            return 1;
        }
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

// The project narrowed to what a target names: by port, the server on that port.
Project targetServers(const Project& project, const std::string& target)
{
    if (auto port = decimalNumber(target))
        return project.servingPort(*port);
    return project;
}

// What a command by port acts on, when the project runs other servers too:
// "node api.js on port 41005 in fullstack". The project's name otherwise.
std::string actedOn(const Project& whole, const Project& narrowed, const std::string& target)
{
    const auto port = decimalNumber(target);
    const auto tops = narrowed.serverTops();
    if (!port || tops.empty() || tops.size() == whole.serverTops().size())
        return narrowed.name;
    return narrowed.command().value_or(tops.front().name) + " on port " + std::to_string(*port) + " in "
        + narrowed.name;
}

// Says so when the target names no server: every process there is one the user
// works in (an editor, a REPL, an agent), which a stop never touches.
bool hasServers(const Project& project, const std::string& target)
{
    if (!project.serverProcesses().empty())
        return true;
    printError(terminalSafe(project.name) + " has no server to stop on " + terminalSafe(target)
        + ": what runs there is left to you.");
    return false;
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
        if (namesProject(wanted, project))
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
    return ServerControl::serverTargets(project);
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

int stopAndReport(const Project& project, bool force, double graceSeconds, const std::string& what)
{
    const std::string name = terminalSafe(what.empty() ? project.name : what);
    // Taken before the first signal: once a server is gone, its children are
    // adopted elsewhere and could no longer be found as its descendants.
    const auto processes = ServerControl::serverRefs(project);
    const auto targets = ServerControl::targets(processes);
    const auto keepers = ServerControl::serverKeepers(project);
    if (!processes.empty()) {
        if (auto failure = ServerControl::stop(processes, project.name, force)) {
            printError(terminalSafe(*failure));
            return 1;
        }
    }
    // Done when the whole tree has ended and its ports are closed, not when the signals went out.
    // A server that something else starts again (a loop typed at the user's
    // shell, which is never signalled) is not stopped: say so.
    const auto check = ServerControl::awaitStopped(targets, ServerControl::serverPorts(project),
        ServerControl::stopWait(graceSeconds), keepers);
    if (auto left = ServerControl::stillRunningText(project.name, check)) {
        printError(terminalSafe(*left));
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
    // By port: the server that listens there, not the project's other servers.
    const Project& whole = std::get<Project>(resolved);
    const Project project = targetServers(whole, *target);
    if (!hasServers(project, *target))
        return 1;
    return stopAndReport(project, force, ServerControl::graceSeconds(context.defaults),
        actedOn(whole, project, *target));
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
    // By port: only the server on that port goes down and comes back.
    const Project& whole = std::get<Project>(resolved);
    const Project project = targetServers(whole, *target);
    if (!hasServers(project, *target))
        return 1;
    return restartAction(project, actedOn(whole, project, *target));
}

int restartAction(const Project& project, const std::string& what)
{
    const std::string name = terminalSafe(what.empty() ? project.name : what);
    auto launched = ServerControl::launch(project);
    if (launched.error) {
        if (launched.error->kind == ServerControl::RestartError::Kind::notReproducible)
            printError(terminalSafe(ServerControl::notReproducibleText(*launched.error)));
        else
            printError("couldn't read how " + name + " was started.");
        return 1;
    }
    std::optional<ServerControl::RestartOutcome> outcome;
    ServerControl::restart(project, launched.launches, ServerControl::serverPorts(project),
        [&outcome](ServerControl::RestartOutcome result) { outcome = std::move(result); });
    while (!outcome)
        RunLoop::main().runUntil([&outcome] { return outcome.has_value(); }, RunLoopSlice);
    if (outcome->failed()) {
        std::string text = name + " stopped but couldn't be started again.";
        if (!outcome->logTail.empty()) {
            const std::string log = outcome->logPaths.empty() ? std::string("its log") : terminalSafe(outcome->logPaths.front());
            text += "\nThe last lines of " + log + ":";
            for (const auto& line : outcome->logTail)
                text += "\n  " + terminalSafe(line);
        }
        printError(text);
        return 1;
    }
    if (outcome->logPaths.empty() && !outcome->respawnedBy.empty()) {
        printLine("Restarted " + name + ": " + terminalSafe(joined(outcome->respawnedBy, ", ")) + " started it again.");
        return 0;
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
        return OpenerMissingStatus;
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

std::string openFailureText(const std::string& url, int status)
{
    if (status == 3)
        return "Nothing on this desktop opens " + url + ".";
    if (status == OpenerMissingStatus)
        return "Couldn't open " + url + ": xdg-open isn't installed.";
    return "Couldn't open " + url + " (xdg-open ended with status " + std::to_string(status) + ").";
}

int openInBrowser(const Project& project)
{
    const auto ports = project.ports();
    if (ports.empty())
        return 1;
    // xdg-open's own lines (the handlers it tried) are not ours to show: one line says
    // what failed, and every failure ends with the one status the help names.
    const std::string url = "http://localhost:" + std::to_string(ports.front());
    const int status = openURL(url, true);
    if (status == 0)
        return 0;
    if (status == 3)
        printError("couldn't open " + url + ": nothing on this computer opens web pages (no browser is set up).");
    else if (status == OpenerMissingStatus)
        printError("couldn't open " + url + ": xdg-open isn't installed.");
    else
        printError("couldn't open " + url + " (xdg-open ended with status " + std::to_string(status) + ").");
    return OpenFailedStatus;
}

std::vector<Project> cleanupCandidates(const std::vector<Project>& projects)
{
    std::vector<Project> candidates;
    for (const auto& project : projects) {
        const bool reason = (project.orphan && project.orphanCleanup) || project.isIdleServer;
        // An editor, a REPL or an agent session in a deleted folder is shown, but
        // a cleanup offers only servers.
        if (reason && !project.isProtected && !project.serverProcesses().empty())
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
        printLine("  " + terminalSafe(project.name) + "  " + cleanupReason(project) + "  " + memoryText(project.serverMemory()));
    if (!yes) {
        if (!confirmed(candidates.size() == 1 ? "Stop it? [y/N] "
                                              : "Stop these " + std::to_string(candidates.size()) + "? [y/N] "))
            return 1;
    }

    const auto report = ServerControl::stopCandidates(candidates, ServerControl::graceSeconds(context.defaults));
    for (const auto& failure : report.failures)
        printError(terminalSafe(failure));
    printLine("Stopped " + serverCount(report.stopped) + ".");
    return report.failures.empty() ? 0 : 1;
}

} // namespace tarnel
