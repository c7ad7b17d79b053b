#include "projects/ServerStopCheck.h"

#include "platform/ProcFs.h"
#include "projects/ServerRestart.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace tarnel::ServerControl {

namespace {

constexpr auto CheckPause = std::chrono::milliseconds(200);

std::string listed(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

StopCheck checkOnce(const TargetMap& targets, const std::vector<int64_t>& ports)
{
    StopCheck check;
    ProcFs proc;
    for (const auto& [pid, startTicks] : targets) {
        if (!isSameLiveProcess(pid, startTicks))
            continue;
        const auto stat = proc.stat(pid);
        check.running.push_back((stat ? stat->comm : std::string("process")) + " (pid " + std::to_string(pid) + ")");
    }
    for (int64_t port : ports) {
        if (portAcceptsConnections(port))
            check.openPorts.push_back(port);
    }
    return check;
}

} // namespace

StopCheck awaitStopped(const TargetMap& targets, const std::vector<int64_t>& ports, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        StopCheck check = checkOnce(targets, ports);
        if (check.done() || std::chrono::steady_clock::now() >= deadline)
            return check;
        std::this_thread::sleep_for(CheckPause);
    }
}

std::chrono::milliseconds stopWait(double graceSeconds)
{
    const double seconds = std::isfinite(graceSeconds) ? std::max(graceSeconds, 0.0) : 3.0;
    return std::chrono::milliseconds(static_cast<int64_t>((std::floor(seconds) + 1) * 1000));
}

std::optional<std::string> stillRunningText(const std::string& name, const StopCheck& check)
{
    if (check.done())
        return std::nullopt;
    std::string text = name + " is still running";
    if (!check.running.empty())
        text += ": " + listed(check.running);
    if (!check.openPorts.empty()) {
        std::vector<std::string> ports;
        for (int64_t port : check.openPorts)
            ports.push_back(std::to_string(port));
        text += std::string(check.running.empty() ? ": " : "; ") + (ports.size() == 1 ? "port " : "ports ")
            + listed(ports) + (ports.size() == 1 ? " is" : " are") + " still served";
    }
    return text + ".";
}

std::vector<ProcessRef> serverRefs(const Project& project)
{
    std::vector<ProcessRef> refs;
    for (const auto& process : project.serverProcesses())
        refs.push_back({ process.pid, process.startTicks });
    return refs;
}

std::vector<int64_t> serverPorts(const Project& project)
{
    std::vector<int64_t> ports;
    for (const auto& process : project.serverProcesses())
        ports.insert(ports.end(), process.ports.begin(), process.ports.end());
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

TargetMap serverTargets(const Project& project)
{
    return targets(serverRefs(project));
}

CleanupReport stopCandidates(const std::vector<Project>& candidates, double graceSeconds, const StopFunction& stop,
    bool force)
{
    CleanupReport report;
    // Taken before the first signal: once a server is gone, its children are
    // adopted elsewhere and can't be found as its own.
    std::vector<TargetMap> targetsOf;
    std::vector<bool> waited(candidates.size(), false);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto refs = serverRefs(candidates[i]);
        targetsOf.push_back(targets(refs));
        // Nothing the scan saw still runs: there is nothing to stop, and nothing to claim.
        if (targetsOf.back().empty())
            continue;
        auto failure = stop ? stop(refs, candidates[i].name, force, graceSeconds)
                            : ServerControl::stop(refs, candidates[i].name, force, graceSeconds);
        if (failure)
            report.failures.push_back(*failure);
        else
            waited[i] = true;
    }
    // Every signal went out together, so one deadline serves them all.
    const auto deadline = std::chrono::steady_clock::now() + stopWait(graceSeconds);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!waited[i])
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const auto check = awaitStopped(targetsOf[i], serverPorts(candidates[i]),
            std::max(left, std::chrono::milliseconds(0)));
        if (auto still = stillRunningText(candidates[i].name, check)) {
            report.failures.push_back(*still);
        } else {
            ++report.stopped;
            report.stoppedIndexes.push_back(i);
        }
    }
    return report;
}

} // namespace tarnel::ServerControl
