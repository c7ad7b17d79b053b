/*
 * Turns a project, its agent links and a lookup result into the labelled lines of a server's page,
 * and works out how and where an agent session can be resumed. The functions keep no state: the
 * home folder and the current time are passed in, and home() supplies the first. summaryLines()
 * and moreLines() share the facts between them and must agree on which one shows the folder, so a
 * change to the count in one needs the same change in the other.
 */
#include "ui/projects/ServerFacts.h"

#include "projects/DeployPlatform.h"
#include "ui/kit/DateTexts.h"
#include "ui/kit/LineText.h"
#include "ui/projects/ServerFigures.h"

#include <QDateTime>

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace tarnel {

namespace {

// The value is the shortened path, so the full one goes into the help text.
FactLine folderLine(const Project& project, const std::string& home)
{
    return { FactLine::Kind::folder, QStringLiteral("Folder"), qtext(project.path), qtext(shortFolderPath(project.path, home)) };
}

// Ports and pull-request numbers are identifiers, so they get no group separators: 12345 stays
// "12345".
QString plainDigits(int64_t value) { return QString::number(value); }

} // namespace

std::string ServerFacts::home()
{
    // An empty HOME counts as unset and falls through to the user's passwd entry. If that fails
    // too the result is empty, and shortFolderPath() then leaves paths without a "~".
    if (const char* value = std::getenv("HOME"); value && *value)
        return value;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
}

QString ServerFacts::agentLabel(const AgentLink& link)
{
    return link.kind == AgentLink::Kind::conductor ? QStringLiteral("Workspace") : QStringLiteral("Session");
}

QString ServerFacts::agentName(const AgentLink& link)
{
    if (link.kind == AgentLink::Kind::conductor)
        return QStringLiteral("Conductor \u00B7 ") + qtext(link.workspace.value_or(std::string()));
    // Every kind other than Conductor and Codex is named Claude Code here, so a new kind needs its
    // own case. An empty title is treated like a missing one, which avoids a dangling separator.
    QString name = link.kind == AgentLink::Kind::codex ? QStringLiteral("Codex") : QStringLiteral("Claude Code");
    if (link.title && !link.title->empty())
        name += QStringLiteral(" \u00B7 ") + qtext(*link.title);
    return name;
}

std::vector<FactLine> ServerFacts::summaryLines(const Project& project, const std::string& home)
{
    std::vector<FactLine> lines;
    for (std::size_t i = 0; i < project.agents.size(); ++i) {
        const AgentLink& link = project.agents[i];
        // The index lets the page find the link in project.agents again, so the lines must follow
        // that order.
        FactLine line { FactLine::Kind::agent, agentLabel(link), std::nullopt, agentName(link), static_cast<int>(i) };
        if (link.title)
            line.help = qtext(*link.title);
        else if (link.workspace)
            line.help = qtext(*link.workspace);
        lines.push_back(line);
    }
    if (project.branch)
        lines.push_back({ FactLine::Kind::branch, QStringLiteral("Branch"), qtext(*project.branch), qtext(*project.branch) });
    // The folder only fills up a short summary. A branch alone gives one line, so the folder
    // follows it; one agent and a branch make two, and the folder moves to moreLines().
    if (lines.size() < 2)
        lines.push_back(folderLine(project, home));
    return lines;
}

std::vector<FactLine> ServerFacts::moreLines(const Project& project, const std::optional<GitHubLookup::Result>& lookup,
    const std::string& home, Date now)
{
    std::vector<FactLine> lines;
    // The exact opposite of the test in summaryLines(), counted from the same agents and branch,
    // so the folder appears in one of the two lists and never in both.
    if (project.agents.size() + (project.branch ? 1 : 0) >= 2)
        lines.push_back(folderLine(project, home));
    // The framework is preferred, and the kind is used only when there is none.
    if (project.framework || project.kind)
        lines.push_back({ FactLine::Kind::framework, QStringLiteral("Framework"), std::nullopt,
            qtext(project.framework.value_or(project.kind.value_or(std::string()))) });
    if (const auto command = project.command())
        lines.push_back({ FactLine::Kind::command, QStringLiteral("Command"), qtext(*command), qtext(*command) });
    if (const auto started = project.startedAt())
        lines.push_back({ FactLine::Kind::started, QStringLiteral("Started"), std::nullopt, startedText(*started, now) });
    if (lookup && lookup->pullRequest)
        lines.push_back({ FactLine::Kind::pullRequest, QStringLiteral("Pull request"), qtext(lookup->pullRequest->title),
            QStringLiteral("#") + plainDigits(lookup->pullRequest->number) });
    // The value stays empty, as this line only marks that there are deploy targets to show.
    if (!project.deploys.empty())
        lines.push_back({ FactLine::Kind::deploys, QStringLiteral("Deploys to"), std::nullopt, {} });
    // Only the first link that has a session ID gets a line, even when several agents are linked.
    for (const AgentLink& link : project.agents)
        if (link.sessionID) {
            lines.push_back({ FactLine::Kind::sessionID, QStringLiteral("Session ID"), qtext(*link.sessionID), qtext(*link.sessionID) });
            break;
        }
    lines.push_back({ FactLine::Kind::address, QStringLiteral("Address"), std::nullopt, addressText(project) });
    int64_t connections = 0;
    for (const ProjectProcess& process : project.processes)
        connections += process.connections;
    const auto status = project.status.kind();
    // No connections is worth a line only when it explains the status: an idle or barely used
    // server then reads "None open", while others leave the line out.
    if (connections > 0 || status == ProjectStatus::Kind::idle || status == ProjectStatus::Kind::barelyUsed)
        lines.push_back({ FactLine::Kind::connections, QStringLiteral("Connections"),
            QStringLiteral("Open connections to its ports right now, from a browser tab or a proxy"), connectionsText(project) });
    return lines;
}

QString ServerFacts::addressText(const Project& project)
{
    QStringList parts;
    for (int64_t port : project.ports())
        parts << QStringLiteral("localhost:") + plainDigits(port);
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString ServerFacts::connectionsText(const Project& project)
{
    int64_t n = 0;
    for (const ProjectProcess& process : project.processes)
        n += process.connections;
    return n == 0 ? QStringLiteral("None open") : QString::number(n) + QStringLiteral(" open");
}

QString ServerFacts::startedText(Date started, Date now)
{
    const auto toQt = [](Date date) {
        return QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
    };
    const QDateTime start = toQt(started);
    // Compares calendar days in local time, not a span of 24 hours. A server started at 23:50 and
    // looked at 00:10 gets the full date although it is 20 minutes old.
    if (start.date() == toQt(now).date())
        return QStringLiteral("Today ") + shortTimeText(start.time());
    return abbreviatedDateTimeText(start);
}

std::string ServerFacts::platformSymbol(DeployTarget::Platform platform)
{
    switch (platform) {
    case DeployTarget::Platform::railway: return "tram.fill";
    case DeployTarget::Platform::heroku: return "server.rack";
    case DeployTarget::Platform::cloudflare: return "cloud.fill";
    case DeployTarget::Platform::netlify: return "network";
    case DeployTarget::Platform::fly: return "paperplane.fill";
    case DeployTarget::Platform::vercel: return "triangle.fill";
    case DeployTarget::Platform::render: return "square.stack.3d.up.fill";
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new platform lacks a case.
    return "network";
}

std::optional<std::vector<std::string>> ServerFacts::resumeWords(const AgentLink& link)
{
    // The ID becomes a command argument, so one that fails the plain check gives no command at
    // all. Conductor links have none even with a valid ID.
    if (!link.sessionID || !isPlainSessionID(*link.sessionID))
        return std::nullopt;
    switch (link.kind) {
    case AgentLink::Kind::claudeCode:
        return std::vector<std::string> { "claude", "--resume", *link.sessionID };
    case AgentLink::Kind::codex:
        return std::vector<std::string> { "codex", "resume", *link.sessionID };
    case AgentLink::Kind::conductor:
        break;
    }
    return std::nullopt;
}

std::string ServerFacts::resumeFolder(const AgentLink& link, const Project& project)
{
    std::error_code error;
    // The overload with an error code doesn't throw: a folder that can't be checked counts as
    // gone, and the project's own path is used.
    if (link.directory && !link.directory->empty() && std::filesystem::exists(*link.directory, error))
        return *link.directory;
    return project.path;
}

} // namespace tarnel
