#pragma once

#include "cli/CliContext.h"
#include "model/Project.h"
#include "projects/ServerControl.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnel {

// An action on the one project a target named; returns the exit status.
using ProjectAction = std::function<int(const Project&)>;

// The candidates a target names: a decimal number (optional sign) matches
// ports only; other text matches names case-insensitively, exactly, else as a
// part of the name.
std::vector<Project> resolveTarget(const std::string& target, const std::vector<Project>& candidates);

// `stop <port|project>`; "--force" or "-f" among the options kills at once (and
// accepts a target that is only part of a name). By port it stops the server
// that listens there and what started it, not the project's other servers; an
// empty target is a usage error.
int stopCommand(const std::optional<std::string>& target, CliContext& context, const std::set<std::string>& options);

// `restart <port|project>`: a target that is only part of a name is asked about on
// a terminal and refused elsewhere, unless "--force" or "-f" is among the options.
int restartCommand(const std::optional<std::string>& target, CliContext& context,
    const std::set<std::string>& options);

// `open` (and other actions that end nothing): resolves the target and runs the action on it.
int targetCommand(const std::optional<std::string>& target, CliContext& context, const ProjectAction& action);

// Stops the project's servers and waits until their trees are gone and their
// ports closed; says what is still running or came back otherwise. `what`
// names what stopped when it is not the whole project.
int stopAndReport(const Project& project, bool force, double graceSeconds, const std::string& what = {});

// Waits in 200 ms steps until no target is the same live process, at most the
// grace period and one second more; true when all are gone.
bool waitForExit(const ServerControl::TargetMap& targets, double graceSeconds);

// The project's server processes as the scan saw them, and every process they
// started, pinned to their start times before any signal goes out.
ServerControl::TargetMap stopTargets(const Project& project);

// The status of `open` whenever the page could not be opened, whatever the opener said.
constexpr int OpenFailedStatus = 3;
// What `openURL` returns when xdg-open could not be started at all.
constexpr int OpenerMissingStatus = 127;

int restartAction(const Project& project, const std::string& what = {});
// `open`: the server's lowest port in the browser; on failure one line of ours and
// OpenFailedStatus.
int openInBrowser(const Project& project);

// Opens the address with the desktop's opener (xdg-open, given as an argument
// vector) and returns its exit status (OpenerMissingStatus when it could not be
// started). `quiet`: its output goes nowhere and nothing is reported (for the
// full-screen browser and `open`, which say it in words of their own).
int openURL(const std::string& url, bool quiet);
// What a quiet open that ended with the status says instead: xdg-open's 3 means that no
// program on the desktop opens the address.
std::string openFailureText(const std::string& url, int status);

// `cleanup`: lists the idle and orphaned servers, asks (unless `yes`) and stops them.
int cleanupCommand(bool yes, CliContext& context);

// Projects that a cleanup would stop, in the given order.
std::vector<Project> cleanupCandidates(const std::vector<Project>& projects);
// "folder deleted", "worktree removed", "idle" or empty.
std::string cleanupReason(const Project& project);

// "Stopped 2 servers." and "Cleaning up 1 server…" count as the user's locale does.
std::string serverCount(int64_t count);

} // namespace tarnel
