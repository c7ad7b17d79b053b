#pragma once

#include "base/Hash.h"
#include "model/Choice.h"

#include <optional>
#include <string>

namespace tarnel {

// A coding-agent session working in a project folder, identified by id().
struct AgentLink {
    enum class Kind {
        claudeCode,
        codex,
        conductor,
    };

    Kind kind = Kind::claudeCode;
    std::optional<std::string> sessionID;
    std::optional<std::string> title;
    std::optional<std::string> directory; // the folder the session works in
    std::optional<std::string> workspace; // a Conductor workspace name

    // The kind's text followed directly by the session id, else the
    // workspace, else nothing.
    std::string id() const;
    // A shell command that resumes the session. The session id comes from a
    // file on disk, so only a plain id (letters, digits, '.', '_', '-', at
    // most 128, not starting with '-') is accepted, and it is quoted.
    std::optional<std::string> resumeCommand() const;
    // The line shown for the session.
    std::string label() const;

    friend bool operator==(const AgentLink&, const AgentLink&) = default;
};

template <>
struct ChoiceTraits<AgentLink::Kind> {
    static constexpr std::array cases {
        std::pair { AgentLink::Kind::claudeCode, std::string_view("Claude Code") },
        std::pair { AgentLink::Kind::codex, std::string_view("Codex") },
        std::pair { AgentLink::Kind::conductor, std::string_view("Conductor") },
    };
};

// True for a session id that may appear in a resume command.
bool isPlainSessionID(std::string_view id);

} // namespace tarnel

template <>
struct std::hash<tarnel::AgentLink> {
    size_t operator()(const tarnel::AgentLink& a) const noexcept
    {
        return tarnel::hashValues(a.kind, a.sessionID, a.title, a.directory, a.workspace);
    }
};
