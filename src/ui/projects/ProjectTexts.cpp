/*
 * Turns sampled projects, processes, links and statuses into the words, menu entries, chips and
 * decisions an interface needs. The functions keep no state: time, locale, settings and the folder
 * test come in as arguments, and a chip that doesn't apply is an empty optional. Larger answers
 * build on smaller ones, as menuItems does on canStop, canRestart and resumeWords, so a changed
 * rule shows up in its callers too. The banner's wording and the sheet's choice share
 * countsAsOrphan. Web addresses go through safeLink before they enter a menu entry or a chip.
 */
#include "app/AppModel.h"
#include "ui/projects/ProjectTexts.h"

#include "model/Choice.h"
#include "model/Format.h"
#include "projects/UrlText.h"
#include "ui/hover/HoverCardContent.h"
#include "ui/kit/Palette.h"

#include <QUrl>

#include <algorithm>
#include <chrono>

namespace tarnel::projectTexts {

namespace {

// Writes the number with the locale's digit grouping, such as 1,234 in US English. Ports and
// process ids use std::to_string instead, so that port 3000 never reads "3,000".
std::string grouped(const QLocale& locale, size_t count)
{
    return locale.toString(static_cast<qulonglong>(count)).toStdString();
}

// Just adds an "s", and zero takes the plural too: "0 ports". A noun such as "process" doesn't
// fit, which is why rowAccessibleLabel spells out both of its forms.
std::string plural(size_t count, const std::string& noun)
{
    return count == 1 ? noun : noun + "s";
}

// Signed: the result is negative when `from` is later than `to`.
double secondsBetween(Date from, Date to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The set counts a port once even if several projects list it.
std::set<int64_t> portsOf(const std::vector<Project>& projects)
{
    std::set<int64_t> ports;
    for (const Project& project : projects)
        for (int64_t port : project.ports())
            ports.insert(port);
    return ports;
}

// Needs both a reason and the orphanCleanup flag. An orphan without the flag is judged like a
// project that has no reason at all.
bool countsAsOrphan(const Project& project)
{
    return project.orphan && project.orphanCleanup;
}

} // namespace

Groups groups(const std::vector<Project>& ordered)
{
    Groups result;
    // Appends in the order given, so both groups keep the relative order of the input.
    for (const Project& project : ordered)
        (project.ports().empty() ? result.others : result.servers).push_back(project);
    return result;
}

std::string summaryText(const std::vector<Project>& servers, const QLocale& locale)
{
    // Servers on 3000 and 5173 and on 3000 alone give "2 dev servers · 2 ports open", as the
    // shared port counts once.
    return summaryText(servers.size(), portsOf(servers).size(), locale);
}

std::string summaryText(size_t servers, size_t ports, const QLocale& locale)
{
    if (servers == 0)
        return "Dev servers";
    return grouped(locale, servers) + " " + plural(servers, "dev server") + " \u00b7 " + grouped(locale, ports) + " "
        + plural(ports, "port") + " open";
}

std::vector<Project> bannerCandidates(CleanupMode mode, std::vector<Project> candidates)
{
    if (mode != CleanupMode::ask)
        return {};
    return candidates;
}

bool orderFrozen(const std::vector<Project>& projects, const std::set<std::string>& expanded, bool pointerInList,
    bool hoverHolds, bool menuOpen)
{
    // A path that stays in `expanded` after its project has left the list must not hold the order,
    // so membership is tested against the shown projects.
    if (!expanded.empty())
        for (const Project& project : projects)
            if (expanded.contains(project.path))
                return true;
    return pointerInList || hoverHolds || menuOpen;
}

std::string bannerTitle(const std::vector<Project>& candidates, const QLocale& locale)
{
    return grouped(locale, candidates.size()) + " " + plural(candidates.size(), "dev server") + " can be cleaned up";
}

uint64_t bannerFreedBytes(const std::vector<Project>& candidates)
{
    // The servers' own processes, as the clean-up sheet and the command line count them.
    uint64_t bytes = 0;
    for (const Project& project : candidates)
        bytes += project.serverMemory();
    return bytes;
}

std::string bannerMessage(const std::vector<Project>& candidates)
{
    // A candidate that is both idle and orphaned counts as orphaned. The idle figure is the
    // remainder and isn't tested, so the list must hold only idle or orphaned projects: 3
    // candidates with 1 orphan read "2 idle, 1 whose folder is gone".
    const auto orphaned = static_cast<size_t>(std::count_if(candidates.begin(), candidates.end(), countsAsOrphan));
    const size_t idle = candidates.size() - orphaned;
    std::vector<std::string> phrases;
    if (idle >= 1)
        phrases.push_back(std::to_string(idle) + " idle");
    if (orphaned >= 1)
        phrases.push_back(std::to_string(orphaned) + " whose folder is gone");
    std::string text;
    for (const auto& phrase : phrases)
        text += (text.empty() ? "" : ", ") + phrase;
    text += std::string(". Stopping ") + (candidates.size() == 1 ? "it" : "them") + " frees ";
    return text + memoryText(bannerFreedBytes(candidates)) + ".";
}

std::string memoryText(uint64_t bytes)
{
    const auto figure = formatBytes(static_cast<double>(bytes), false);
    return figure.number + " " + figure.unit;
}

std::string rowAccessibleLabel(const Project& project, const QLocale& locale)
{
    std::string label = project.name + ", ";
    if (project.kind)
        label += *project.kind;
    else
        label += grouped(locale, project.processes.size()) + " "
            + (project.processes.size() == 1 ? "process" : "processes");
    const auto ports = project.ports();
    if (!ports.empty()) {
        label += ", ports ";
        for (size_t i = 0; i < ports.size(); ++i)
            label += (i ? ", " : "") + std::to_string(ports[i]);
    }
    return label + ", " + memoryText(project.memory());
}

bool canStop(const Project& project)
{
    // False for an empty process list, so a project without processes offers neither stop nor
    // restart.
    return std::any_of(project.processes.begin(), project.processes.end(),
        [](const ProjectProcess& process) { return !process.isShell; });
}

bool canRestart(const Project& project)
{
    // An empty `orphan` compares unequal and passes, and so does worktreeRemoved: of the reasons,
    // folderDeleted alone rules out a restart here.
    return canStop(project) && !project.ports().empty() && project.orphan != OrphanReason::folderDeleted;
}

std::vector<MenuItem> menuItems(const Project& project)
{
    // The order of the pushes is the order of the menu. An entry that doesn't apply is left out,
    // not added in a disabled state.
    std::vector<MenuItem> items;
    if (canStop(project))
        items.push_back({ "Stop Project\u2026", MenuAction::stop, std::nullopt, {}, 0 });
    if (canRestart(project))
        items.push_back({ "Restart\u2026", MenuAction::restart, std::nullopt, {}, 0 });
    // The item carries its own copy of the agent, so whoever runs it knows which session was
    // picked when a project has several.
    for (const AgentLink& agent : project.agents)
        if (resumeWords(agent))
            items.push_back({ "Resume " + std::string(rawValue(agent.kind)) + " Session", MenuAction::resumeSession, agent, {}, 0 });
    // The entry stores the link safeLink returned, not the raw dashboard address. A target without
    // a dashboard, or with one that safeLink turns down, adds nothing.
    for (const DeployTarget& target : project.deploys)
        if (target.dashboard)
            if (auto link = safeLink(*target.dashboard, false))
                items.push_back({ "Open " + platformName(target.platform) + " Dashboard", MenuAction::openDashboard,
                    std::nullopt, *link, 0 });
    items.push_back({ "Show Logs", MenuAction::showLogs, std::nullopt, {}, 0 });
    items.push_back({ "Show in Files", MenuAction::showInFiles, std::nullopt, {}, 0 });
    items.push_back({ "Open in Terminal", MenuAction::openTerminal, std::nullopt, {}, 0 });
    for (int64_t port : project.ports())
        items.push_back({ "Open localhost:" + std::to_string(port), MenuAction::openLocalhost, std::nullopt, {}, port });
    items.push_back({ "Copy Path", MenuAction::copyPath, std::nullopt, {}, 0 });
    return items;
}

std::optional<std::vector<std::string>> resumeWords(const AgentLink& agent)
{
    // resumeCommand accepts only a plain session id; the words carry that same id unquoted.
    if (!agent.resumeCommand() || !agent.sessionID)
        return std::nullopt;
    if (agent.kind == AgentLink::Kind::claudeCode)
        return std::vector<std::string> { "claude", "--resume", *agent.sessionID };
    if (agent.kind == AgentLink::Kind::codex)
        return std::vector<std::string> { "codex", "resume", *agent.sessionID };
    // Reached by kinds without a resume command here, even when the link has a session id.
    return std::nullopt;
}

std::string resumeFolder(const AgentLink& agent, const Project& project,
    const std::function<bool(const std::string&)>& exists)
{
    // The empty check comes before `exists`, so the callback is never asked about an empty path.
    // The fallback, project.path, is returned without a test.
    if (agent.directory && !agent.directory->empty() && exists(*agent.directory))
        return *agent.directory;
    return project.path;
}

std::optional<ChipSpec> statusChip(const ProjectStatus& status, Date now)
{
    // The idle and barelyUsed cases dereference this date, so a status of those kinds must carry
    // one; the other kinds never read it.
    const auto since = status.date();
    switch (status.kind()) {
    case ProjectStatus::Kind::working:
        return ChipSpec { "working", Palette::battery(), "bolt.fill", {} };
    case ProjectStatus::Kind::idle:
        return ChipSpec { "idle " + durationText(secondsBetween(*since, now)), Palette::secondaryText(), "moon.fill", {} };
    case ProjectStatus::Kind::barelyUsed:
        return ChipSpec { "up " + durationText(secondsBetween(*since, now)) + ", barely used", Palette::secondaryText(),
            "moon.fill", {} };
    case ProjectStatus::Kind::none:
        break;
    }
    return std::nullopt;
}

std::string roleSymbol(const std::optional<ProcessRole>& role)
{
    // The qualifier picks the function outside projectTexts that takes a category, not this one.
    return role ? tarnel::roleSymbol(role->category) : "gearshape";
}

std::string loadText(double cores, CPUScale scale, int64_t logicalCores)
{
    // With 2 busy cores out of 8, perMac gives 2 / 8 = 0.25 and so 25 percent, while the other
    // scale gives 200. The lower bound of 1 prevents a division by zero when the core count is
    // unknown.
    double value = cores;
    if (scale == CPUScale::perMac)
        value = cores / static_cast<double>(std::max<int64_t>(logicalCores, 1));
    return percentText(value * 100);
}

std::string processCaption(const ProjectProcess& process, Date now)
{
    std::string caption = process.name + " \u00b7 pid " + std::to_string(process.pid);
    if (process.started)
        caption += " \u00b7 up " + durationText(secondsBetween(*process.started, now));
    return caption;
}

std::string processTitle(const ProjectProcess& process)
{
    return process.role ? process.role->title : process.name;
}

std::string platformName(DeployTarget::Platform platform)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a platform added later. The return after the switch would otherwise name it "Preview".
    switch (platform) {
    case DeployTarget::Platform::railway: return "Railway";
    case DeployTarget::Platform::heroku: return "Heroku";
    case DeployTarget::Platform::cloudflare: return "Cloudflare";
    case DeployTarget::Platform::netlify: return "Netlify";
    case DeployTarget::Platform::fly: return "Fly.io";
    case DeployTarget::Platform::vercel: return "Vercel";
    case DeployTarget::Platform::render: return "Render";
    }
    return "Preview";
}

std::string platformSymbol(std::optional<DeployTarget::Platform> platform)
{
    if (!platform)
        return "eye";
    switch (*platform) {
    case DeployTarget::Platform::railway: return "tram.fill";
    case DeployTarget::Platform::heroku: return "server.rack";
    case DeployTarget::Platform::cloudflare: return "cloud.fill";
    case DeployTarget::Platform::netlify: return "network";
    case DeployTarget::Platform::fly: return "paperplane.fill";
    case DeployTarget::Platform::vercel: return "triangle.fill";
    case DeployTarget::Platform::render: return "square.stack.3d.up.fill";
    }
    return "eye";
}

std::optional<ChipSpec> pullRequestChip(const PullRequestInfo& pullRequest)
{
    auto link = safeLink(pullRequest.url, false);
    if (!link)
        return std::nullopt;
    std::string text = "#" + std::to_string(pullRequest.number) + " ";
    // Number 12 reads "#12 Fix login · Merged", or "#12 Merged" when the title is empty.
    text += pullRequest.title.empty() ? pullRequest.state : pullRequest.title + " \u00b7 " + pullRequest.state;
    // The match is exact, including upper and lower case; a state other than these two gets the
    // battery colour.
    const DynamicColor& color = pullRequest.state == "Merged" ? Palette::memory()
        : pullRequest.state == "Closed"                      ? Palette::secondaryText()
                                                             : Palette::battery();
    return ChipSpec { text, color, "arrow.triangle.pull", *link };
}

std::optional<ChipSpec> previewChip(const PreviewDeployment& preview)
{
    auto link = safeLink(preview.url, true);
    if (!link)
        return std::nullopt;
    // A preview without a platform is still shown, under a general name and with the "eye" symbol
    // from platformSymbol.
    const std::string name = preview.platform ? platformName(*preview.platform) : "Preview";
    switch (preview.state) {
    case PreviewDeployment::State::ready:
        return ChipSpec { name + " \u00b7 ready", Palette::accent(), platformSymbol(preview.platform), *link };
    case PreviewDeployment::State::building:
        return ChipSpec { name + " \u00b7 building", Palette::fair(), platformSymbol(preview.platform), *link };
    // Leaves the switch for the return below, which therefore also words a state outside the three
    // listed as failed.
    case PreviewDeployment::State::failed:
        break;
    }
    return ChipSpec { name + " \u00b7 failed", Palette::poor(), platformSymbol(preview.platform), *link };
}

std::vector<ChipSpec> deployChips(const DeployTarget& target)
{
    // Holds up to two chips, dashboard before live site. The two are checked apart, so a rejected
    // dashboard link doesn't cost the live chip.
    std::vector<ChipSpec> chips;
    if (target.dashboard)
        if (auto link = safeLink(*target.dashboard, false)) {
            std::string text = platformName(target.platform);
            if (target.name)
                text += " \u00b7 " + *target.name;
            chips.push_back({ text, Palette::secondaryText(), platformSymbol(target.platform), *link });
        }
    if (target.live)
        if (auto link = safeLink(*target.live, false)) {
            // The host as the address writes it, percent-encoding and all.
            const QUrl url(QString::fromStdString(*link));
            const QString host = url.host(QUrl::FullyEncoded);
            // An address without a host still gets its chip, worded "site".
            chips.push_back({ "Live \u00b7 " + (host.isEmpty() ? std::string("site") : host.toStdString()),
                Palette::secondaryText(), "globe", *link });
        }
    return chips;
}

std::string agentSymbol(AgentLink::Kind kind)
{
    switch (kind) {
    case AgentLink::Kind::claudeCode: return "sparkle";
    case AgentLink::Kind::codex: return "chevron.left.forwardslash.chevron.right";
    case AgentLink::Kind::conductor: return "person.2.crop.square.stack";
    }
    return "sparkle";
}

std::string agentDescription(const AgentLink& agent)
{
    if (agent.kind == AgentLink::Kind::conductor)
        return "Conductor, workspace " + agent.workspace.value_or("unknown");
    // Conductor has returned by now, so whatever isn't Claude Code is called Codex; a new kind
    // needs its own branch before this line.
    std::string text = agent.kind == AgentLink::Kind::claudeCode ? "Claude Code" : "Codex";
    if (agent.title)
        return text + ", session \u201c" + *agent.title + "\u201d";
    return text + ", session";
}

AgentAction agentAction(const AgentLink& agent)
{
    // Resuming wins over the folder. An agent whose session can't be resumed but that has a
    // directory falls through to showWorkspace.
    if (resumeWords(agent))
        return AgentAction::resume;
    if (agent.directory)
        return AgentAction::showWorkspace;
    return AgentAction::none;
}

std::vector<Project> sheetServers(const std::vector<Project>& projects)
{
    std::vector<Project> servers;
    for (const Project& project : projects)
        if (!project.ports().empty() && !project.serverProcesses().empty())
            servers.push_back(project);
    return servers;
}

std::vector<Project> sheetCandidates(const std::vector<Project>& servers)
{
    std::vector<Project> candidates;
    // Protection overrides both reasons, and a server that is idle and orphaned is added once.
    // Ports aren't tested again, so the input should already be the result of sheetServers.
    for (const Project& project : servers)
        if (!project.isProtected && (project.isIdleServer || countsAsOrphan(project)))
            candidates.push_back(project);
    return candidates;
}

std::string sheetHeader(size_t candidates, const QLocale& locale)
{
    if (candidates == 0)
        return "Nothing looks left over. Tick anything you'd still like to stop.";
    // Verb and noun change together: "1 server looks left over and is ticked." against "3 servers
    // look left over and are ticked."
    const bool one = candidates == 1;
    return grouped(locale, candidates) + " " + (one ? "server looks" : "servers look") + " left over and "
        + (one ? "is" : "are") + " ticked.";
}

std::string freesText(const std::vector<Project>& chosen, const QLocale& locale)
{
    if (chosen.empty())
        return {};
    // Adds up serverMemory as bannerFreedBytes does, so banner and sheet name the same figure for
    // the same servers. Ports are counted without repeats: two chosen servers that share port 3000
    // free one port.
    uint64_t bytes = 0;
    for (const Project& project : chosen)
        bytes += project.serverMemory();
    const size_t ports = portsOf(chosen).size();
    return "Frees " + memoryText(bytes) + " and " + grouped(locale, ports) + " " + plural(ports, "port");
}

std::string stopButtonTitle(size_t chosen, const QLocale& locale)
{
    // Zero takes the plural below and reads "Stop 0 Servers".
    if (chosen == 1)
        return "Stop 1 Server";
    return "Stop " + grouped(locale, chosen) + " Servers";
}

std::optional<ChipSpec> sheetStatusChip(const Project& project, Date now)
{
    // The order of the tests is the priority: protection hides the other states, and a removed
    // worktree or deleted folder hides idleness. An orphan without orphanCleanup passes both
    // orphan tests and can still show as idle.
    if (project.isProtected)
        return ChipSpec { "protected", Palette::secondaryText(), "lock.fill", {} };
    if (project.orphanCleanup && project.orphan == OrphanReason::worktreeRemoved)
        return ChipSpec { "worktree removed", Palette::poor(), "trash", {} };
    if (project.orphanCleanup && project.orphan == OrphanReason::folderDeleted)
        return ChipSpec { "folder deleted", Palette::poor(), "trash", {} };
    // The flag alone doesn't guarantee a chip, as statusChip returns nothing for a status of kind
    // none.
    if (project.isIdleServer)
        return statusChip(project.status, now);
    return std::nullopt;
}

std::string stoppedToast(size_t stopped, const QLocale& locale)
{
    return grouped(locale, stopped) + " " + plural(stopped, "dev server") + " stopped.";
}

std::string stoppingToast(size_t stopping, const QLocale& locale)
{
    return "Stopping " + grouped(locale, stopping) + " " + plural(stopping, "dev server") + "\u2026";
}

} // namespace tarnel::projectTexts
