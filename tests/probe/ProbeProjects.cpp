/*
 * Registers a counting reader that samples processes, hands the rows to a project scan and turns
 * each project found into JSON. Both underlying readers are made once and shared by the two
 * readings, so state kept from the first is there for the second.
 */
#include "Probe.h"

#include "model/Choice.h"
#include "projects/ProjectsReader.h"
#include "readers/ProcessReader.h"

#include <memory>

namespace tarnel::probe {
namespace {

Json projectJson(const Project& project)
{
    // Made as an array from the start, so a project without processes prints [] and not null.
    Json processes = Json::array();
    for (const auto& process : project.processes) {
        processes.push_back({
            { "pid", process.pid },
            { "name", process.name },
            { "ports", process.ports },
            { "connections", process.connections },
            { "memory", process.memory },
            { "cpu", process.cpu },
            { "shell", process.isShell },
            { "command", process.command ? Json(*process.command) : Json() },
            { "role", process.role ? Json(std::string(rawValue(process.role->category))) : Json() },
        });
    }
    return {
        { "path", project.path },
        { "name", project.name },
        { "kind", project.kind ? Json(*project.kind) : Json() },
        { "branch", project.branch ? Json(*project.branch) : Json() },
        { "framework", project.framework ? Json(*project.framework) : Json() },
        { "ports", project.ports() },
        { "memory", project.memory() },
        { "protected", project.isProtected },
        { "orphan", project.orphan ? Json(std::string(rawValue(*project.orphan))) : Json() },
        { "processes", processes },
    };
}

// `tarnel-probe projects`: the development projects of this user, as a scan sees them.
const bool registered = registerReader({ "projects",
    [] {
        // std::function needs a copyable callable, and shared pointers make every copy use the
        // same two readers.
        auto processes = std::make_shared<ProcessReader>();
        auto reader = std::make_shared<ProjectsReader>();
        return std::function<Json()>([processes, reader] {
            std::vector<ProcessUsage> rows;
            // Only the usages are kept, moved out of the pass; the scan does not take the app
            // identities.
            for (auto& [usage, identity] : processes->sample(false).processes)
                rows.push_back(std::move(usage));
            Json out = Json::array();
            // The scan runs with an empty second argument and default-constructed settings.
            for (const auto& project : reader->scan(rows, {}, ProjectSettings {}))
                out.push_back(projectJson(project));
            return out;
        });
    },
    true });

} // namespace
} // namespace tarnel::probe
