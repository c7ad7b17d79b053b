#include "projects/TerminalJob.h"

#include "platform/ProcFiles.h"
#include "platform/ProcFs.h"
#include "platform/ProcessArguments.h"
#include "projects/CommandLine.h"
#include "projects/LaunchCommand.h"
#include "projects/ServerRestart.h"
#include "projects/ServerRule.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

namespace tarnel::ServerControl {

namespace {

// The part of the grace period after which what ignored the interrupt is asked to end.
constexpr double InterruptShare = 0.5;
constexpr double InterruptSecondsAtMost = 1.0;

bool isPromptShell(pid_t pid)
{
    const auto stat = ProcFs().stat(pid);
    if (!stat)
        return false;
    const auto arguments = processArguments(pid);
    const std::vector<std::string> words = arguments ? arguments->arguments : std::vector<std::string> {};
    const std::string program = serverRule::programName(stat->comm, words);
    return serverRule::isShellProgram(program) && serverRule::partOf(program, words) == serverRule::Part::interactive;
}

bool isLauncherShell(pid_t pid)
{
    const auto arguments = processArguments(pid);
    if (!arguments || arguments->arguments.empty())
        return false;
    std::string_view program = arguments->arguments.front();
    program.remove_prefix(program.rfind('/') + 1);
    return serverRule::isShellProgram(std::string(program)) && launcherCommand(arguments->arguments).has_value();
}

// A process the desktop started as an application of its own (a browser a
// server handed its page to).
bool startedApplication(pid_t pid)
{
    const auto cgroup = ProcFs().cgroup(pid);
    return cgroup && isApplicationScope(*cgroup);
}

std::vector<std::string> joinedWords(pid_t pid)
{
    const auto arguments = processArguments(pid);
    return arguments ? arguments->arguments : std::vector<std::string> {};
}

// The commands the shell started for the job: its children in the job's group.
std::vector<pid_t> commandsOf(const TerminalJob& job, const ProcessTable& table)
{
    std::vector<pid_t> commands;
    for (const auto& [pid, entry] : table) {
        if (entry.ppid == job.shell.pid && entry.processGroup == job.group && entry.session == job.session)
            commands.push_back(pid);
    }
    return commands;
}

} // namespace

namespace {

// The job of the nearest shell above the process, as terminalJob says.
std::optional<TerminalJob> jobAbove(pid_t pid, const ProcessTable& table)
{
    const auto self = table.find(pid);
    if (self == table.end() || pid < 2)
        return std::nullopt;
    pid_t child = pid;
    std::set<pid_t> seen { pid };
    for (auto it = table.find(self->second.ppid); it != table.end() && it->first > 1 && seen.insert(it->first).second;
         it = table.find(it->second.ppid)) {
        const int32_t session = it->second.session;
        // A shell at a prompt on a terminal: one reading commands from a pipe or
        // a descriptor (a tool running scripts) makes no jobs of what it runs.
        // The launcher of a restart here runs the line in the group and session
        // made for it alone, as a shell's job.
        const bool launcher = isLauncherShell(it->first);
        if (launcher) {
            // The copy of itself it runs a pipeline in stands below it: the launcher is the outermost.
            for (auto parent = table.find(it->second.ppid); parent != table.end() && parent->first > 1
                 && parent->second.processGroup == it->second.processGroup && seen.insert(parent->first).second
                 && isLauncherShell(parent->first);
                 parent = table.find(parent->second.ppid))
                it = parent;
        }
        if (launcher || (it->second.terminal != 0 && isPromptShell(it->first))) {
            const int32_t group = table.at(child).processGroup;
            // Without job control the shell's commands share its own group.
            if (group <= 0 || (!launcher && (group == it->second.processGroup || group == session)))
                return std::nullopt;
            // A job this program runs in (started from a terminal, or by a test
            // run typed there) is not a server's: it is never signalled whole.
            std::set<pid_t> chain;
            for (auto own = table.find(::getpid()); own != table.end() && own->first > 1 && chain.insert(own->first).second;
                 own = table.find(own->second.ppid)) {
                if (own->second.processGroup == group && own->second.session == session)
                    return std::nullopt;
            }
            TerminalJob job;
            job.group = group;
            job.session = session;
            job.sessions = { session, self->second.session };
            job.shell = { it->first, it->second.startTicks };
            job.launcher = launcher;
            job.members = jobMembers(job, table);
            return job;
        }
        child = it->first;
    }
    return std::nullopt;
}

} // namespace

std::optional<TerminalJob> terminalJob(pid_t pid, const ProcessTable& table)
{
    if (auto job = jobAbove(pid, table))
        return job;
    // A process whose parent ended (a watcher's child that went on a restart
    // and left its own child behind, still holding the port) is adopted by a
    // reaper outside its session, yet stays in the job's group: its job is the
    // one the rest of its group is in.
    const auto self = table.find(pid);
    if (self == table.end() || pid < 2)
        return std::nullopt;
    const auto& entry = self->second;
    const auto parent = table.find(entry.ppid);
    const bool adopted = parent == table.end() || parent->second.session != entry.session;
    if (!adopted || entry.processGroup <= 0 || entry.processGroup == pid || entry.session == pid)
        return std::nullopt;
    for (const auto& [other, member] : table) {
        if (other == pid || member.processGroup != entry.processGroup || member.session != entry.session)
            continue;
        // One adopted as well leads no further.
        const auto up = table.find(member.ppid);
        if (up == table.end() || up->second.session != member.session)
            continue;
        if (auto job = jobAbove(other, table); job && job->group == entry.processGroup && job->members.contains(pid))
            return job;
    }
    return std::nullopt;
}

TargetMap jobMembers(const TerminalJob& job, const ProcessTable& table)
{
    std::vector<ProcessRef> roots;
    TargetMap members;
    const pid_t self = ::getpid();
    for (const auto& [pid, entry] : table) {
        if (entry.processGroup == job.group && entry.session == job.session && pid != job.shell.pid && pid > 1
            && pid != self) {
            roots.push_back({ pid, entry.startTicks });
            members[pid] = entry.startTicks;
        }
    }
    // What they started, in the job's sessions and outside a desktop application's scope.
    std::vector<pid_t> pids;
    for (const auto& root : roots)
        pids.push_back(root.pid);
    for (pid_t pid : descendants(pids, table)) {
        const auto& entry = table.at(pid);
        if (pid == job.shell.pid || pid == self || !job.sessions.contains(entry.session))
            continue;
        if (entry.session != job.session && startedApplication(pid))
            continue;
        members[pid] = entry.startTicks;
    }
    return members;
}

std::vector<TerminalJob> terminalJobs(const std::vector<ProcessRef>& processes, const ProcessTable& table)
{
    std::vector<TerminalJob> jobs;
    for (const auto& process : processes) {
        const auto entry = table.find(process.pid);
        if (entry == table.end() || entry->second.startTicks != process.startTicks)
            continue;
        const bool known = std::any_of(jobs.begin(), jobs.end(), [&](const TerminalJob& job) {
            return job.members.contains(process.pid);
        });
        if (known)
            continue;
        if (auto job = terminalJob(process.pid, table))
            jobs.push_back(std::move(*job));
    }
    return jobs;
}

std::map<std::string, std::string> withoutTerminalVariables(std::map<std::string, std::string> environment)
{
    // What a terminal or a multiplexer sets to tell its own windows and panes
    // apart; a program started outside it must not claim them.
    static constexpr std::array<std::string_view, 16> Names = { "TMUX", "TMUX_PANE", "STY", "WINDOW", "WINDOWID",
        "TERM_SESSION_ID", "KITTY_WINDOW_ID", "KITTY_PID", "KITTY_LISTEN_ON", "WEZTERM_PANE", "ALACRITTY_WINDOW_ID",
        "GNOME_TERMINAL_SCREEN", "GNOME_TERMINAL_SERVICE", "TERMINATOR_UUID", "SHELL_SESSION_ID", "TILIX_ID" };
    static constexpr std::array<std::string_view, 3> Prefixes = { "ZELLIJ", "KONSOLE_DBUS_", "WEZTERM_" };
    std::erase_if(environment, [](const auto& entry) {
        const std::string_view name = entry.first;
        return std::find(Names.begin(), Names.end(), name) != Names.end()
            || std::any_of(Prefixes.begin(), Prefixes.end(), [&](std::string_view p) { return name.starts_with(p); });
    });
    return environment;
}

TypedCommandResult typedCommand(const TerminalJob& job, const ProcessTable& table)
{
    TypedCommandResult result;
    // The launcher holds the line as it was typed, and its folder and environment.
    if (job.launcher) {
        const auto arguments = processArguments(job.shell.pid);
        const auto command = arguments ? launcherCommand(arguments->arguments) : std::nullopt;
        const auto directory = workingDirectory(job.shell.pid);
        if (!command || !directory || !isSameLiveProcess(job.shell.pid, job.shell.startTicks))
            return result;
        result.typed = TypedCommand { *command, *directory, withoutTerminalVariables(arguments->environment) };
        return result;
    }
    const std::vector<pid_t> commands = commandsOf(job, table);
    // The group is named after the pipeline's first command: it must still run.
    if (commands.empty() || std::find(commands.begin(), commands.end(), job.group) == commands.end()) {
        result.gap = TypedCommandGap::memberEnded;
        return result;
    }
    const std::vector<std::string> shellWords = joinedWords(job.shell.pid);
    struct Part {
        pid_t pid;
        std::optional<uint64_t> in;
        std::optional<uint64_t> out;
    };
    std::vector<Part> parts;
    for (pid_t pid : commands)
        parts.push_back({ pid, pipeInode(pid, 0), pipeInode(pid, 1) });
    // The first is the one no other command feeds; each next reads what the one before writes.
    std::vector<Part> ordered;
    for (const auto& part : parts) {
        if (part.pid == job.group)
            ordered.push_back(part);
    }
    while (ordered.size() < parts.size()) {
        const auto& last = ordered.back();
        auto next = std::find_if(parts.begin(), parts.end(), [&](const Part& part) {
            return last.out && part.in == last.out && part.pid != last.pid;
        });
        if (next == parts.end())
            break;
        ordered.push_back(*next);
    }
    // A command reading a pipe no command of the job writes any more, or one left
    // out of the chain: the pipeline is not whole.
    if (ordered.size() != parts.size()) {
        result.gap = TypedCommandGap::memberEnded;
        return result;
    }
    if (const auto& first = ordered.front(); first.in) {
        result.gap = TypedCommandGap::memberEnded;
        return result;
    }

    TypedCommand typed;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const pid_t pid = ordered[i].pid;
        const auto arguments = processArguments(pid);
        const auto directory = workingDirectory(pid);
        if (!arguments || arguments->arguments.empty() || !directory) {
            result.gap = TypedCommandGap::unreadable;
            return result;
        }
        // The shell runs this part itself, in a copy of itself (`{ …; } | tee`, `( … )`).
        if (arguments->arguments == shellWords) {
            result.gap = TypedCommandGap::shellCommand;
            return result;
        }
        std::optional<std::string> text;
        if (launchCommand::namesExecutable(*arguments, *directory)) {
            // A script run through its interpreter line reads as it was typed.
            const auto script = launchCommand::scriptWords(*arguments, *directory);
            const auto& typedWords = script ? *script : arguments->arguments;
            std::string words;
            for (std::size_t w = 0; w < typedWords.size(); ++w)
                words += (w > 0 ? " " : "") + shellWord(typedWords[w]);
            text = words;
        } else {
            // A title the program wrote over its words (npm's "npm run dev"): its child tells.
            for (const auto& [childPid, entry] : table) {
                if (entry.ppid != pid)
                    continue;
                if (auto child = processArguments(childPid); child && (text = launchCommand::packageRunnerCommand(*child)))
                    break;
            }
        }
        if (!text) {
            result.gap = TypedCommandGap::unreadable;
            return result;
        }
        if (i == 0) {
            typed.directory = *directory;
            typed.environment = withoutTerminalVariables(arguments->environment);
        }
        typed.command += (i > 0 ? " | " : "") + *text;
    }
    // Read again at the end: a part that ended meanwhile could have been another process's.
    for (const auto& part : ordered) {
        if (!isSameLiveProcess(part.pid, table.at(part.pid).startTicks)) {
            result.gap = TypedCommandGap::memberEnded;
            return result;
        }
    }
    result.typed = std::move(typed);
    return result;
}

namespace {

// SIGINT to the job's group members among the targets; the errno of the first
// that could not be sent, 0 when all went out (or had gone).
int interrupt(const TerminalJob& job, const TargetMap& targets, const ProcessTable& table, const Signaller& signal)
{
    int firstError = 0;
    for (const auto& [pid, startTicks] : targets) {
        const auto entry = table.find(pid);
        if (entry == table.end() || entry->second.processGroup != job.group)
            continue;
        const int error = signal(pid, startTicks, SIGINT);
        if (error != 0 && error != ESRCH && firstError == 0)
            firstError = error;
    }
    return firstError;
}

// The steps after the interrupt: SIGTERM to what still runs of the job, then SIGKILL at the grace's end.
void afterInterrupt(const TerminalJob& job, TargetMap all, double graceSeconds, const Signaller& signal,
    std::chrono::steady_clock::time_point start)
{
    const double grace = std::isfinite(graceSeconds) && graceSeconds > 0 ? graceSeconds : 3.0;
    const auto termAt = start
        + std::chrono::milliseconds(
            static_cast<int64_t>(std::min(grace * InterruptShare, InterruptSecondsAtMost) * 1000));
    const auto killAt = start + std::chrono::milliseconds(static_cast<int64_t>(std::max(std::floor(grace), 1.0) * 1000));
    const auto gone = [&] { return !anyAlive(all); };
    for (const auto& [at, number] : { std::pair { termAt, SIGTERM }, std::pair { killAt, SIGKILL } }) {
        while (std::chrono::steady_clock::now() < at && !gone())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Read again: what the job started since (a watcher's new child) goes too.
        all.merge(jobMembers(job, processTable()));
        if (gone())
            return;
        for (const auto& [pid, startTicks] : all)
            signal(pid, startTicks, number);
    }
}

} // namespace

int stopJob(const TerminalJob& job, double graceSeconds, const Signaller& signal)
{
    const auto start = std::chrono::steady_clock::now();
    const ProcessTable table = processTable();
    TargetMap all = job.members;
    all.merge(jobMembers(job, table));
    const int error = interrupt(job, all, table, signal);
    afterInterrupt(job, std::move(all), graceSeconds, signal, start);
    return error;
}

int interruptJobs(const std::vector<TerminalJob>& jobs, double graceSeconds, Signaller signal)
{
    const auto start = std::chrono::steady_clock::now();
    const ProcessTable table = processTable();
    int firstError = 0;
    for (const auto& job : jobs) {
        TargetMap all = job.members;
        all.merge(jobMembers(job, table));
        if (const int error = interrupt(job, all, table, signal); error != 0 && firstError == 0)
            firstError = error;
        std::thread([job, all = std::move(all), graceSeconds, signal, start] {
            afterInterrupt(job, all, graceSeconds, signal, start);
        }).detach();
    }
    return firstError;
}

} // namespace tarnel::ServerControl
