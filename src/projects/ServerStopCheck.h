#pragma once

#include "model/Project.h"
#include "projects/ServerControl.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnel::ServerControl {

// A server that was back on one of its ports soon after it had gone.
struct Comeback {
    int64_t port = 0;
    // What started it again, as the user knows it: "dash (pid 4120)", the
    // shell a loop was typed in.
    std::string by;
    bool operator==(const Comeback&) const = default;
};

// What a stop left behind once its wait was over.
struct StopCheck {
    std::vector<std::string> running; // "node (pid 4120)", the processes still alive
    std::vector<int64_t> openPorts;   // the server's ports that still listen
    std::optional<Comeback> cameBack;
    bool done() const { return running.empty() && openPorts.empty() && !cameBack; }
};

// Waits until every target has ended and none of the ports listens, or until
// the time is up; looks at once, then every 200 ms.
StopCheck awaitStopped(const TargetMap& targets, const std::vector<int64_t>& ports, std::chrono::milliseconds limit);

// The same, watching for a server that comes back: while one of the keepers
// (the processes that had started the server and are no part of it, such as
// the user's interactive shell running a loop) still lives, a port that listens
// again through a process a keeper started means the server came back; and a
// stop that has ended everything is watched `comebackWindow` longer.
StopCheck awaitStopped(const TargetMap& targets, const std::vector<int64_t>& ports, std::chrono::milliseconds limit,
    const TargetMap& keepers, std::chrono::milliseconds comebackWindow = std::chrono::milliseconds(2000));

// The nearest of the keepers (still the same process) at or above the pid in
// the table; absent when none of them started it.
std::optional<pid_t> keeperAbove(pid_t pid, const ProcessTable& table, const TargetMap& keepers);

// The first of the ports that listens again through a process one of the
// keepers started, and which keeper that was; absent when none does.
std::optional<Comeback> comeback(const std::vector<int64_t>& ports, const TargetMap& keepers);

// The user whose process listens on the port when it is not this user ("root",
// or the user id where it has no name); absent when nothing listens there or
// one of this user's processes does. Such a server is never in a scan.
std::optional<std::string> foreignOwnerOfPort(int64_t port);

// The processes that started the project's servers and stay when they are
// stopped (the parents of the servers' tops, never pid 1): what could start a
// server again. Read before the first signal.
TargetMap serverKeepers(const Project& project);
// The same, read from a process table the caller already has.
TargetMap serverKeepers(const Project& project, const ProcessTable& table);

// How long a stop is waited for: the grace period and one second more, so the
// SIGKILL sent to survivors after the grace period has had its effect.
std::chrono::milliseconds stopWait(double graceSeconds);

// The sentence for a stop that left something running: "web is still running:
// node (pid 4120); port 3000 is still served.", or for one that came back: "web
// came back on port 3000: dash (pid 4120) started it again. Stop it there."
// Absent when the check is done.
std::optional<std::string> stillRunningText(const std::string& name, const StopCheck& check);

// How a cleanup signals one project's servers (refs, name, force, grace
// seconds): ServerControl::stop unless a test says otherwise. Returns the
// failure sentence.
using StopFunction = std::function<std::optional<std::string>(
    const std::vector<ProcessRef>&, const std::string&, bool, double)>;

// What a cleanup did: the candidates whose servers are really gone (the whole
// tree ended, the ports closed and nothing started them again), and a
// sentence for every one that is not.
// A candidate whose processes had all gone before the first signal is neither.
struct CleanupReport {
    int64_t stopped = 0;
    std::vector<std::size_t> stoppedIndexes; // into the candidates, ascending
    std::vector<std::string> failures;
};

// Stops every candidate's servers, then waits for them all (grace period plus
// a second, one deadline for all) and counts what really ended. It blocks for
// that wait: the desktop program calls it off the main thread.
// `force` sends SIGKILL at once.
CleanupReport stopCandidates(const std::vector<Project>& candidates, double graceSeconds, const StopFunction& stop = {},
    bool force = false);

// The targets and ports of a project's servers, taken before the first signal:
// once a server has gone, its children are adopted elsewhere and can't be found.
TargetMap serverTargets(const Project& project);
std::vector<ProcessRef> serverRefs(const Project& project);
// The ports the project's servers listen on, ascending, once each.
std::vector<int64_t> serverPorts(const Project& project);

} // namespace tarnel::ServerControl
