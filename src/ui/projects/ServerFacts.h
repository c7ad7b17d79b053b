#pragma once

#include "model/Date.h"
#include "model/Project.h"
#include "projects/GitHubLookup.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// The fact lines of a server's page: the summary (agent sessions, branch, folder) always,
// the rest behind "More".
struct FactLine {
    enum class Kind { agent, branch, folder, framework, command, started, pullRequest, deploys, sessionID, address, connections };
    Kind kind = Kind::folder;
    QString label;
    std::optional<QString> help;
    QString value;  // the plain value text; links and agent rows build richer views from `kind`
    int agent = -1; // the agent link's index for an agent line
};

struct ServerFacts {
    static std::vector<FactLine> summaryLines(const Project& project, const std::string& home);
    static std::vector<FactLine> moreLines(const Project& project, const std::optional<GitHubLookup::Result>& lookup,
        const std::string& home, Date now);
    // "localhost:3000 · localhost:5173"; empty without ports.
    static QString addressText(const Project& project);
    // "None open", "3 open".
    static QString connectionsText(const Project& project);
    // "Today 14:05" for today, else the abbreviated date with the short time.
    static QString startedText(Date started, Date now);
    // The symbol of a deploy platform.
    static std::string platformSymbol(DeployTarget::Platform platform);
    // Claude Code and Codex links: "Session"; Conductor: "Workspace".
    static QString agentLabel(const AgentLink& link);
    // "Claude Code · fix login", "Conductor · tokyo".
    static QString agentName(const AgentLink& link);
    // The folder a resumed session starts in: the link's own when it still exists, else the project's.
    static std::string resumeFolder(const AgentLink& link, const Project& project);
    // The resume command's argument words (never a shell text); none without a plain session id.
    static std::optional<std::vector<std::string>> resumeWords(const AgentLink& link);
    // The user's home folder.
    static std::string home();
};

} // namespace tarnel
