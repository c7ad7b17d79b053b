/*
 * Derives the texts of an agent session from its fields: its identity, its display line and the
 * shell command that resumes it. The command is built only from an id that passes
 * isPlainSessionID, since it is pasted into shell text.
 */
#include "model/AgentLink.h"

namespace tarnel {
namespace {

constexpr size_t LongestSessionID = 128;
constexpr std::string_view Separator = " \u00B7 ";

} // namespace

bool isPlainSessionID(std::string_view id)
{
    // A leading '-' would make the resumed program read the id as an option.
    if (id.empty() || id.size() > LongestSessionID || id.front() == '-')
        return false;
    for (char c : id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '_' || c == '-';
        if (!plain)
            return false;
    }
    return true;
}

std::string AgentLink::id() const
{
    std::string out(rawValue(kind));
    if (sessionID)
        out += *sessionID;
    else if (workspace)
        out += *workspace;
    return out;
}

std::optional<std::string> AgentLink::resumeCommand() const
{
    if (!sessionID || !isPlainSessionID(*sessionID))
        return std::nullopt;
    // Plain ids hold no quote, so single quotes need no escaping inside.
    const std::string quoted = "'" + *sessionID + "'";
    // With the id abc-1, codex gives: codex resume 'abc-1'. A conductor link has no command even
    // with a plain id.
    switch (kind) {
    case Kind::claudeCode:
        return "claude --resume " + quoted;
    case Kind::codex:
        return "codex resume " + quoted;
    case Kind::conductor:
        return std::nullopt;
    }
    return std::nullopt;
}

std::string AgentLink::label() const
{
    if (kind == Kind::conductor && workspace)
        return std::string("Conductor") + std::string(Separator) + *workspace;
    std::string out(rawValue(kind));
    if (title && !title->empty())
        out += std::string(Separator) + *title;
    return out;
}

} // namespace tarnel
