#pragma once

#include "model/Project.h"
#include "projects/ServerControl.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnel::ServerControl {

// How one server was started, read from the running process.
struct Launch {
    std::string command; // shell text built from the real argument words, each quoted
    std::string directory;
    std::map<std::string, std::string> environment; // may be empty
    // The ports its processes listened on: its log is named after the first, and
    // it has come up again when they all listen.
    std::vector<int64_t> ports = {};
    // The process group of the job it was typed as at a shell with job control
    // (the command is then that job's whole command line); 0 when none.
    int32_t jobGroup = 0;
    bool operator==(const Launch&) const = default;
};

// The command a relaunched server's launcher shell runs, for a process that is
// one (its words end in `-c SCRIPT`, the script Tarnel wrote); none for any other.
std::optional<std::string> launcherCommand(const std::vector<std::string>& arguments);

// Why a server can't be started again; callers word the message from the case
// and the name.
struct RestartError {
    // notReproducible: a job whose command line can't be read back whole, nor
    // left to what in it starts the server again; nothing was changed.
    enum class Kind { unreadable, gone, notReproducible };
    Kind kind = Kind::unreadable;
    std::string name; // the process's or the project's
    std::string reason = {}; // for notReproducible: "a command of its pipeline has ended"
    bool operator==(const RestartError&) const = default;
};

struct LaunchResult {
    std::vector<Launch> launches;
    std::optional<RestartError> error;
};

// The outcome of a restart, reported once on the main thread: the log files of the
// relaunched servers (first one shown), or the error with the log file to look at.
struct RestartOutcome {
    std::vector<std::string> logPaths;
    std::optional<RestartError> error;
    // On a failure, the last lines the server wrote to its log (at most 8).
    std::vector<std::string> logTail = {};
    // What in the servers' own jobs started them again once their listeners
    // alone had been stopped ("watchmedo (pid 4120)"); those were not relaunched.
    std::vector<std::string> respawnedBy = {};
    bool failed() const { return error.has_value(); }
};

struct RestartTiming {
    double graceSeconds = 3;
    // How long a relaunched server has to come up: its port listens, or it is still
    // running at the end. A server that exits within it is reported as failed.
    std::chrono::milliseconds confirmWithPorts { 10'000 };
    std::chrono::milliseconds confirmWithoutPorts { 1'500 };
    // How long a job's own keeper (a watcher, a loop at the prompt) is given to
    // serve the ports again after its listener alone was stopped.
    std::chrono::milliseconds respawnWindow { 5'000 };
};

// The sentence for a restart that can't be done as the server was typed:
// "Tarnel can't start web again as it was typed: a command of its pipeline has
// ended. Nothing was changed."
std::string notReproducibleText(const RestartError& error);

// The tops of the project's servers: npm, not the `sh -c` below it nor vite
// below that; uvicorn's reloader, not its spawned worker; never an editor, a REPL
// or a launcher script that started other servers too.
std::vector<ProjectProcess> rootProcesses(const Project& project);

// Reads how each top-level server was started; fails before anything is stopped.
LaunchResult launch(const Project& project);

// A server typed as a job at a shell with job control is first given to what in
// its job starts it again: its listener alone gets SIGTERM, and when the job
// serves its ports again from a new process, that is the restart. Otherwise the
// whole job is stopped as Ctrl+C would (then the grace steps) and its command
// line run again as typed.
// Stops the servers (SIGTERM, SIGKILL after the grace period), waits for their
// ports to be free, relaunches each launch detached with its output in a log file
// named after its first port, and calls the completion once on the main thread.
// A relaunch succeeded when every port it had is served again by the relaunched
// process tree within the window, or, without ports, when it is still running at
// the end of the window; one that ends later writes its exit status at the end
// of its log. A failure carries the log's last lines.
void restart(const Project& project, std::vector<Launch> launches, std::vector<int64_t> ports,
    std::function<void(RestartOutcome)> completion, RestartTiming timing);
// The same with the grace period from the standard user defaults.
void restart(const Project& project, std::vector<Launch> launches, std::vector<int64_t> ports,
    std::function<void(RestartOutcome)> completion);

// "<logs folder>/<logName>-<tag>.log"; creates the folder.
// The relaunch moves an earlier log of that name to "….log.1" (one earlier run kept).
std::string logFile(const Project& project, const std::string& tag,
    const std::filesystem::path& logsDir = {});

// The first part of a project's server log names: its folder's name made safe
// and, for a full path, eight hex digits of the path's SHA-256, so that two
// folders of one name never share a log.
std::string logName(const std::string& projectPath);

// Starts the launch in its folder, in a session of its own, with the command as
// an argument to /bin/sh and the launch's own environment (through the user's
// login shell only when that environment is unknown); output to the log file.
// Returns the started shell's pid, absent when it could not be started.
std::optional<pid_t> spawnDetached(const Launch& launch, const std::string& logPath);

// The user's login shell from the password database when it is a POSIX shell, else /bin/sh.
std::string loginShell();

// True when a TCP socket listens on the port, read from the kernel's socket
// table: never by connecting, which could itself take a closed port.
bool portListening(int64_t port);

// True when the port listens on a socket that the process or one of its
// descendants holds, or, with `since` (start ticks), a process started that late or
// later: a script that put its server in a session of its own and ended leaves it
// to init, out of its tree. A late process that one of `keepers` (still the same
// process) started is not counted: that is the old server started again by what
// had started it, such as a loop typed at the user's shell.
bool portServedBy(int64_t port, pid_t root, uint64_t since = 0, const TargetMap& keepers = {});

} // namespace tarnel::ServerControl
