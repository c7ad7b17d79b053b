#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnel {

class UserDefaults;

// Stopping, restarting and opening development servers. Every signal goes through
// a pidfd to a process whose start time still equals the one recorded for it, so
// a pid that was reused since the scan (or since the stop began) is never hit.
namespace ServerControl {

// A process as a scan saw it: its pid and its start time after boot (clock ticks).
struct ProcessRef {
    pid_t pid = 0;
    uint64_t startTicks = 0;
    bool operator==(const ProcessRef&) const = default;
};

// pid -> start ticks recorded when the operation began.
using TargetMap = std::map<pid_t, uint64_t>;

// pid -> parent pid of every process, taken once per stop.
std::map<pid_t, pid_t> processParents();

// One process as a single read of its stat file gives it: the parent, the start
// time and the session always belong together, so a pid reused between two reads
// can never mix one process's parent with another's start time.
struct ProcessEntry {
    pid_t ppid = 0;
    uint64_t startTicks = 0;
    int32_t session = 0;
    int32_t processGroup = 0;
    int32_t terminal = 0; // the controlling terminal's device; 0 for none
    bool operator==(const ProcessEntry&) const = default;
};
using ProcessTable = std::map<pid_t, ProcessEntry>;

// Every live process, one stat read each.
ProcessTable processTable();

// All descendants of the pids, without the pids themselves.
std::set<pid_t> descendants(const std::vector<pid_t>& pids, const std::map<pid_t, pid_t>& parents);
std::set<pid_t> descendants(const std::vector<pid_t>& pids, const ProcessTable& table);

// A desktop application's systemd scope ("app-firefox-1234.scope", also
// "app-flatpak-…" and "snap.…"): what the desktop started as an app of its own.
bool isApplicationScope(const std::string& cgroup);

// The descendants that belong to the server: not one in another session (a
// browser that `xdg-open` handed the page to, a daemon it started) nor one that
// lives in a desktop application's scope. Each with the start time of the same
// read that found it.
TargetMap serverDescendants(const std::vector<ProcessRef>& roots, const ProcessTable& table);

// The given processes that are still the ones the scan saw, and every process they
// started; never pid 0 or 1, nor this program.
TargetMap targets(const std::vector<ProcessRef>& processes);

// The "stopGraceSeconds" setting; missing, zero or negative means 3 seconds.
double graceSeconds(const UserDefaults& defaults);

// Ends the processes and their descendants: SIGTERM (SIGKILL when forced), and
// SIGKILL to survivors after the grace period, in the background. Returns a
// sentence for the user when some process could not be signalled; absent when
// every signal went out (processes that had already exited are not failures).
std::optional<std::string> stop(const std::vector<ProcessRef>& processes, const std::string& name, bool force,
    double graceSeconds);

// The same with the signal sent through `signal` (pid, start ticks, signal -> errno);
// the survivors pass after the grace period uses it too, from a thread of its own
// that may outlive the caller: `signal` must own (or share) everything it uses.
using Signaller = std::function<int(pid_t, uint64_t, int)>;
std::optional<std::string> stop(const std::vector<ProcessRef>& processes, const std::string& name, bool force,
    double graceSeconds, Signaller signal);

// The same with the grace period from the standard user defaults.
std::optional<std::string> stop(const std::vector<ProcessRef>& processes, const std::string& name, bool force);

// SIGKILL to every target that is still the same process; errors are ignored.
void killSurvivors(const TargetMap& targets);
void killSurvivors(const TargetMap& targets, const Signaller& signal);

// True while the pid names the process that started at startTicks and it has not exited.
bool isSameLiveProcess(pid_t pid, uint64_t startTicks);

// True while some target is still the same live process.
bool anyAlive(const TargetMap& targets);

} // namespace ServerControl

} // namespace tarnel
