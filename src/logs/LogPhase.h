#pragma once

#include <string>

namespace tarnel {

// How far the reading has come; a failure carries the text the user sees.
struct LogPhase {
    enum class Kind { Failed, Idle, Loading, Live, Done };
    Kind kind = Kind::Idle;
    std::string message; // for Failed

    static LogPhase idle() { return {}; }
    static LogPhase loading() { return { Kind::Loading, {} }; }
    static LogPhase live() { return { Kind::Live, {} }; }
    static LogPhase done() { return { Kind::Done, {} }; }
    static LogPhase failed(std::string message) { return { Kind::Failed, std::move(message) }; }

    bool operator==(const LogPhase& other) const
    {
        return kind == other.kind && (kind != Kind::Failed || message == other.message);
    }
};

} // namespace tarnel
