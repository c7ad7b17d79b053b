#pragma once

#include "model/Project.h"
#include "projects/ServerControl.h"

#include <chrono>
#include <cstdint>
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

// The targets and ports of a project's servers, taken before the first signal:
// once a server has gone, its children are adopted elsewhere and can't be found.
TargetMap serverTargets(const Project& project);
std::vector<ProcessRef> serverRefs(const Project& project);
// The ports the project's servers listen on, ascending, once each.
std::vector<int64_t> serverPorts(const Project& project);

} // namespace tarnel::ServerControl
