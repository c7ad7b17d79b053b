#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tarnel {

// Runs the executable at `path` (absolute; PATH is not searched) with
// `arguments` as argv[1…], and returns everything it wrote to its standard
// output as UTF-8 (invalid bytes become U+FFFD). Absent when the tool could
// not be started, ran past `timeoutSeconds`, could not be read, or, with
// `requireSuccess`, did not exit with status 0.
//
// The child gets /dev/null as stdin and stderr, inherits no other descriptor
// and leads a process group of its own. The time-out bounds the whole call,
// the reap included: at the deadline the whole group (grandchildren that still
// hold the pipe too) gets SIGKILL and is reaped, so a tool never blocks its
// caller past its time-out. Safe to call from any thread.
std::optional<std::string> runTool(const std::string& path, const std::vector<std::string>& arguments,
    double timeoutSeconds, bool requireSuccess);

// A tool that runs beside the caller for as long as the caller wants, its
// standard output on a non-blocking pipe the caller reads as lines arrive.
// Set up as runTool's child is (stdin and stderr /dev/null, no other
// descriptor, a process group of its own); the caller ends it with endTool.
struct RunningTool {
    pid_t pid = -1;
    int output = -1; // the read end of the pipe, close-on-exec
};
std::optional<RunningTool> startTool(const std::string& path, const std::vector<std::string>& arguments);
// Kills the tool's group, closes the pipe and reaps it; harmless on an ended tool.
void endTool(RunningTool& tool);

// How spawnTied sets up a child's standard output and error and its signals.
struct TiedSpawn {
    int outputEnd = -1; // its standard output
    int errorEnd = -1;  // its standard error; -1 for /dev/null
    // SIGPIPE and SIGTERM at their defaults and no signal blocked, whatever the program
    // ignores and the calling thread blocks; otherwise the child keeps what the program
    // ignores and the thread's mask, as exec leaves them.
    bool defaultSignals = false;
};
// Starts `path` (absolute) with stdin on /dev/null, no descriptor inherited beyond its
// standard three, in a process group of its own, and tied to the calling thread: the
// kernel kills it when that thread ends, so no child outlives a program that crashed or
// was killed. The caller reaps it. 0, or the errno of what failed (exec's included).
int spawnTied(const std::string& path, const std::vector<std::string>& arguments, const TiedSpawn& how, pid_t& child);

// Starts `path` detached: a new session (no controlling terminal, its own
// process group), stdin/stdout/stderr on /dev/null, no other descriptor
// inherited. The child is neither read nor waited for. True when it started.
bool launchDetached(const std::string& path, const std::vector<std::string>& arguments);
// The same, starting in `workingDirectory` (its bytes as they are); false when the child
// could not enter it.
bool launchDetached(const std::string& path, const std::vector<std::string>& arguments,
    const std::string& workingDirectory);
// Started as launchDetached does, with `environment` entries ("NAME=value") added to
// (or replacing) the program's own, and the child left for the caller to wait for:
// its pid, or none when it did not start.
std::optional<int> spawnDetached(const std::string& path, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment = {});

} // namespace tarnel
