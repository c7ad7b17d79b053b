#pragma once

#include "projects/ServerControl.h"

#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

// A command line a developer typed at a shell with job control: the process
// group the shell made for it and everything started from it, also what put
// itself in a group of its own (a watcher that runs its child in a new group),
// whatever its programs are called. Ctrl+C in the terminal reaches that group;
// stopping and restarting a dev server act on the job the same way, and never
// on the shell, its other jobs or anything outside the job.
namespace tarnel::ServerControl {

struct TerminalJob {
    int32_t group = 0;
    int32_t session = 0; // the shell's
    // The sessions the job's processes live in: the shell's, and one a process
    // of the job made for what it runs (a watcher starting its child in a
    // session of its own) where a server of the job lives in it.
    std::set<int32_t> sessions;
    ProcessRef shell;  // the shell that made the group: never signalled
    // The shell is the launcher a restart here ran the job's line in, in a
    // session of its own: the line it runs is the job's.
    bool launcher = false;
    TargetMap members; // every process of the job
    bool operator==(const TerminalJob&) const = default;
};

// The job the process is part of: the group of the process just below the
// nearest shell at a prompt on a terminal above it, when that shell put it in a
// group of its own, or the group of the launcher shell a restart here ran it
// in; for one left in such a group when its parent ended, that group's job.
// Absent for a process started without job control (a script's child, a
// service, a shell's child in the shell's own group).
std::optional<TerminalJob> terminalJob(pid_t pid, const ProcessTable& table);

// The job's processes as the table has them now: its group's and everything
// they started in the session, never the shell, pid 1 or this program.
TargetMap jobMembers(const TerminalJob& job, const ProcessTable& table);

// The jobs of the given processes, each once, in the order met.
std::vector<TerminalJob> terminalJobs(const std::vector<ProcessRef>& processes, const ProcessTable& table);

// The command line of the job as the developer typed it: the commands the shell
// started for it, a pipeline's in the order their output feeds the next one's
// input, with the folder and the environment of the first.
struct TypedCommand {
    std::string command; // shell text, each word quoted
    std::string directory;
    std::map<std::string, std::string> environment; // without the terminal's own variables
};

// Why a job's command line can't be read back whole.
enum class TypedCommandGap {
    memberEnded,   // a command of the pipeline has ended (`ls | entr …` once ls is done)
    shellCommand,  // a part runs in the shell itself or a copy of it: a loop, a subshell
    unreadable,    // a command's words, folder or environment can't be read
};

struct TypedCommandResult {
    std::optional<TypedCommand> typed;
    TypedCommandGap gap = TypedCommandGap::unreadable;
};

TypedCommandResult typedCommand(const TerminalJob& job, const ProcessTable& table);

// The environment without what the terminal or multiplexer set for its own
// use (TMUX_PANE, WINDOWID ...): a relaunch runs outside that terminal.
std::map<std::string, std::string> withoutTerminalVariables(std::map<std::string, std::string> environment);

// Sends SIGINT to the job's group, as Ctrl+C in its terminal does; then SIGTERM
// to every process of the job still running and at the end of the grace
// period SIGKILL, reading the job again at each step so a child started
// meanwhile goes too. Blocks until the last step; returns the errno of the
// first signal that could not be sent, 0 when all went out.
int stopJob(const TerminalJob& job, double graceSeconds, const Signaller& signal);

// The same steps for several jobs at once, on a thread of its own: the first
// signals are sent before it returns.
int interruptJobs(const std::vector<TerminalJob>& jobs, double graceSeconds, Signaller signal);

} // namespace tarnel::ServerControl
