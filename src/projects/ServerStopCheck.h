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

// What a stop left behind once its wait was over.
struct StopCheck {
    std::vector<std::string> running; // "node (pid 4120)", the processes still alive
    std::vector<int64_t> openPorts;   // the server's ports that still accept connections
    bool done() const { return running.empty() && openPorts.empty(); }
};

// Waits until every target has ended and none of the ports accepts a
// connection, or until the time is up; looks at once, then every 200 ms.
StopCheck awaitStopped(const TargetMap& targets, const std::vector<int64_t>& ports, std::chrono::milliseconds limit);

// How long a stop is waited for: the grace period and one second more, so the
// SIGKILL sent to survivors after the grace period has had its effect.
std::chrono::milliseconds stopWait(double graceSeconds);

// The sentence for a stop that left something running: "web is still running:
// node (pid 4120); port 3000 is still served." Absent when the check is done.
std::optional<std::string> stillRunningText(const std::string& name, const StopCheck& check);

// How a cleanup signals one project's servers (refs, name, force, grace
// seconds): ServerControl::stop unless a test says otherwise. Returns the
// failure sentence.
using StopFunction = std::function<std::optional<std::string>(
    const std::vector<ProcessRef>&, const std::string&, bool, double)>;

// What a cleanup did: the candidates whose servers are really gone (the whole
// tree ended and the ports closed), and a sentence for every one that is not.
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
