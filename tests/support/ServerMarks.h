#pragma once

#include "model/Project.h"
#include "projects/ServerRule.h"

namespace tarnel::test {

// Marks a hand-made project's processes the way a scan would: every listener
// is a server with what it started below it; a shell is one the user types in.
inline Project markServers(Project project)
{
    std::vector<serverRule::Node> nodes;
    for (const auto& process : project.processes) {
        nodes.push_back({ process.pid, process.ppid, 0,
            process.isShell ? serverRule::Part::interactive : serverRule::Part::program, !process.ports.empty(), true, {} });
    }
    const auto tops = serverRule::serverTops(nodes);
    for (auto& process : project.processes) {
        const auto top = tops.find(process.pid);
        process.server = top == tops.end() ? 0 : top->second;
    }
    return project;
}

} // namespace tarnel::test
