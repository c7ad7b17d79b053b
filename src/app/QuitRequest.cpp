/*
 * Maps whichever alternative the request's variant holds to a text key and to the stop-or-quit
 * choice.
 */
#include "app/QuitRequest.h"

namespace tarnel {

std::string QuitRequest::identity() const
{
    // One overload per alternative: std::visit stops compiling if a new case gets no key here.
    struct Visitor {
        std::string operator()(const App& c) const { return "app:" + c.app.identity.id; }
        std::string operator()(const Process& c) const { return "pid:" + std::to_string(c.process.pid); }
        std::string operator()(const ProjectStop& c) const { return "project:" + c.project.path; }
        std::string operator()(const ProjectProcessStop& c) const { return "pp:" + std::to_string(c.process.pid); }
        std::string operator()(const IdleServers&) const { return "idle"; }
    };
    return std::visit(Visitor {}, what);
}

// Any case not listed here, including one added later, counts as a quit.
bool QuitRequest::isStop() const
{
    return std::holds_alternative<ProjectStop>(what) || std::holds_alternative<ProjectProcessStop>(what)
        || std::holds_alternative<IdleServers>(what);
}

} // namespace tarnel
