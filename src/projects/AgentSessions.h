#pragma once

#include "base/SerialQueue.h"
#include "model/AgentLink.h"
#include "model/Date.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarnel {

// Links development projects to the coding-agent sessions they were started from:
// Claude Code and Codex sessions from their files below the home folder, Conductor
// workspaces from the environment. Caches what it read and refreshes it on its own
// serial queue, so a scan waits at most for the first read of a session.
class AgentSessions {
public:
    using Environment = std::map<std::string, std::string>;
    using Clock = std::function<Date()>;

    // The one instance of the program, for the user's home folder.
    static AgentSessions& shared();

    explicit AgentSessions(std::string home, Clock clock = currentDate);
    ~AgentSessions();
    AgentSessions(const AgentSessions&) = delete;
    AgentSessions& operator=(const AgentSessions&) = delete;

    // At most one link of each kind, in the order Claude Code, Conductor, Codex.
    std::vector<AgentLink> links(const std::vector<Environment>& environments, const std::string& folder,
        bool viaCodex);

    AgentLink claudeLink(const std::string& sessionID);
    std::optional<AgentLink> codexLinkForThread(const std::string& threadID);
    std::optional<AgentLink> codexLinkForFolder(const std::string& folder);
    void refreshClaude(const std::string& sessionID);
    void refreshCodexIndexIfDue();

    // File reads, on any thread, without the lock.
    AgentLink readClaudeSession(const std::string& sessionID) const;
    struct CodexIndex {
        std::map<std::string, AgentLink> byFolder;
        std::map<std::string, AgentLink> byID;
    };
    CodexIndex buildCodexIndex() const;

    // Waits until the background queue is idle (tests and shutdown).
    void waitForBackgroundWork();

private:
    struct ClaudeEntry {
        AgentLink link;
        Date checked;
    };

    const std::string m_home;
    const Clock m_clock;
    std::mutex m_lock;
    std::map<std::string, ClaudeEntry> m_claude;
    std::set<std::string> m_refreshing;
    std::map<std::string, AgentLink> m_codexByFolder;
    std::map<std::string, AgentLink> m_codexByID;
    std::optional<Date> m_codexIndexed;
    bool m_codexIndexing = false;
    SerialQueue m_queue { "com.brimwell.Tarnel.agents" };
};

} // namespace tarnel
