#pragma once

#include "model/CleanupMode.h"
#include "model/Date.h"
#include "model/Project.h"
#include "model/SettingChoices.h"
#include "projects/GitHubLookup.h"
#include "ui/kit/DynamicColor.h"

#include <QLocale>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnel {

// What the Projects pane, its rows, process lines, links and clean-up sheet show, worked out
// from the sample alone so that tables can check it without any widget.
namespace projectTexts {

// ---- The pane ----
struct Groups {
    std::vector<Project> servers; // listening on at least one port
    std::vector<Project> others;  // in project folders but listening on none
};
Groups groups(const std::vector<Project>& ordered);
// "2 dev servers · 3 ports open", or "Dev servers" when none runs.
std::string summaryText(const std::vector<Project>& servers, const QLocale& locale);
// The same from the servers' counts: how many, and how many distinct ports among them.
std::string summaryText(size_t servers, size_t ports, const QLocale& locale);
// The candidates the banner offers: only while the setting asks the user.
std::vector<Project> bannerCandidates(CleanupMode mode, std::vector<Project> candidates);
// Whether the pane holds its order: a shown row is expanded, the pointer rests in the list (of an
// inactive window too: the click that activates it acts on the row under it), a hover card is
// pending or shown, or a menu or dialog is open.
bool orderFrozen(const std::vector<Project>& projects, const std::set<std::string>& expanded, bool pointerInList,
    bool hoverHolds, bool menuOpen);

// ---- The clean-up banner ----
std::string bannerTitle(const std::vector<Project>& candidates, const QLocale& locale);
// The bytes of the candidates' processes that listen on a port.
uint64_t bannerFreedBytes(const std::vector<Project>& candidates);
std::string bannerMessage(const std::vector<Project>& candidates);

// ---- A project row ----
// A memory figure (formatBytes), number and unit joined by a blank.
std::string memoryText(uint64_t bytes);
std::string rowAccessibleLabel(const Project& project, const QLocale& locale);
// A stop is offered when some process is not a shell; a restart also needs a port and a folder.
bool canStop(const Project& project);
bool canRestart(const Project& project);

enum class MenuAction { stop, restart, resumeSession, openDashboard, showLogs, showInFiles, openTerminal, openLocalhost, copyPath };
struct MenuItem {
    std::string text;
    MenuAction action = MenuAction::showLogs;
    std::optional<AgentLink> agent; // resumeSession
    std::string url;                // openDashboard: a link that passed the safety check
    int64_t port = 0;               // openLocalhost
};
std::vector<MenuItem> menuItems(const Project& project);

// The argument words that resume an agent's session ("codex", "resume", id); absent for links
// that can't be resumed (no session id, a Conductor workspace, an id that isn't plain).
std::optional<std::vector<std::string>> resumeWords(const AgentLink& agent);
// Where a resumed session runs: the session's folder while something exists there, else the project's.
std::string resumeFolder(const AgentLink& agent, const Project& project,
    const std::function<bool(const std::string&)>& exists);

// ---- Chips ----
struct ChipSpec {
    std::string text;
    DynamicColor color;
    std::optional<std::string> symbol;
    std::string url; // the address a link chip opens

    bool operator==(const ChipSpec&) const = default;
};
// The status chip of a project; absent for `none`.
std::optional<ChipSpec> statusChip(const ProjectStatus& status, Date now);

// ---- A process line ----
std::string roleSymbol(const std::optional<ProcessRole>& role);
std::string loadText(double cores, CPUScale scale, int64_t logicalCores);
std::string processCaption(const ProjectProcess& process, Date now);
std::string processTitle(const ProjectProcess& process);

// ---- Links and agents ----
std::string platformName(DeployTarget::Platform platform);
std::string platformSymbol(std::optional<DeployTarget::Platform> platform);
// Each chip only for a link that may be handed to the browser.
std::optional<ChipSpec> pullRequestChip(const PullRequestInfo& pullRequest);
std::optional<ChipSpec> previewChip(const PreviewDeployment& preview);
std::vector<ChipSpec> deployChips(const DeployTarget& target);
std::string agentSymbol(AgentLink::Kind kind);
std::string agentDescription(const AgentLink& agent);
enum class AgentAction { resume, showWorkspace, none };
AgentAction agentAction(const AgentLink& agent);

// ---- The clean-up sheet ----
// Projects with a port and a process that is not a shell, in sample order.
std::vector<Project> sheetServers(const std::vector<Project>& projects);
// Servers that look left over: idle, or orphaned where that counts, and never protected.
std::vector<Project> sheetCandidates(const std::vector<Project>& servers);
std::string sheetHeader(size_t candidates, const QLocale& locale);
// "Frees 1.8 GB and 3 ports", empty when nothing is chosen.
std::string freesText(const std::vector<Project>& chosen, const QLocale& locale);
std::string stopButtonTitle(size_t chosen, const QLocale& locale);
// The status chip of a server in the sheet; absent when none applies.
std::optional<ChipSpec> sheetStatusChip(const Project& project, Date now);
// "1 dev server stopped." / "4 dev servers stopped."
std::string stoppedToast(size_t stopped, const QLocale& locale);
// "Stopping 2 dev servers…", while the stops are waited for.
std::string stoppingToast(size_t stopping, const QLocale& locale);

} // namespace projectTexts

} // namespace tarnel
