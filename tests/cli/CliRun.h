#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnel::test {

// Who the processes of a test run as. Run as root, each test program takes a
// user id of its own that nothing else on the machine uses, so the scans of
// `tarnel --cli` see only the servers this test started, and a cleanup can
// never reach anyone else's server.
struct RunAs {
    uid_t uid = 0;
    gid_t gid = 0;
    bool isolated = false; // false: the test's own user (not root)

    static RunAs forThisTest();
};

struct RunResult {
    int status = -1; // exit status; 128 + signal when killed
    std::string out;
    std::string err;
};

// Forks and runs argv[0] as `user` with exactly `environment`. `prepare` runs in
// the child first and may only make async-signal-safe calls (dup2, chdir ...).
pid_t spawnAs(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
    const RunAs& user, const std::function<void()>& prepare);

// Runs the program to its end with the given stdin text (closed afterwards, or
// left out with `noStdin`), environment and user; killed after `timeout`.
RunResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
    const RunAs& user, const std::string& input = {}, std::chrono::seconds timeout = std::chrono::seconds(60));

// Starts a program in `directory` as `user`, output to /dev/null.
pid_t startProgram(const std::vector<std::string>& argv, const std::filesystem::path& directory,
    const std::map<std::string, std::string>& environment, const RunAs& user);

// Starts a program in a session of its own on a new pseudo-terminal, as a
// terminal tab starts its shell; `master` is the terminal's other end, where the
// test types and reads. -1 when the terminal could not be made.
pid_t startOnTerminal(const std::vector<std::string>& argv, const std::filesystem::path& directory,
    const std::map<std::string, std::string>& environment, const RunAs& user, int& master);

// Waits for the child to end (reaping it); its status, or none at the timeout.
std::optional<int> waitChild(pid_t pid, std::chrono::milliseconds timeout);

// True when a TCP socket listens on the port.
bool portListens(int port);
// Polls until the port listens (or stops listening, with `listening` false).
bool waitForPort(int port, bool listening, std::chrono::milliseconds timeout);

// Every live process of the isolated user: what the test started, and what
// those started (relaunched servers). Empty when not isolated.
std::vector<pid_t> processesOf(const RunAs& user);
// SIGKILL to every process of the isolated user, and reaps the test's children.
void killAllOf(const RunAs& user);

// Makes this test program the parent of its descendants' orphans (a child
// subreaper), so that a server relaunched detached from `tarnel` is still
// below it.
void adoptOrphans();

// The live processes the test started and everything they started: with an
// isolated user every process of that user, else every descendant of this
// test program. Never another user's process, nor one the test didn't start.
std::vector<pid_t> ownProcesses(const RunAs& user);

// Gives the whole tree to the user (the test made it as root).
void giveTo(const std::filesystem::path& path, const RunAs& user);

} // namespace tarnel::test
