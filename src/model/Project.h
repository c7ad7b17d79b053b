#pragma once

#include "base/Hash.h"
#include "model/AgentLink.h"
#include "model/Date.h"
#include "model/DeployTarget.h"
#include "model/OrphanReason.h"
#include "model/ProjectProcess.h"
#include "model/ProjectStatus.h"
#include "model/ServerLeak.h"
#include "model/ServerSample.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// A folder in which the user runs development processes, identified by `path`.
struct Project {
    std::string path;
    std::string name;
    std::optional<std::string> kind; // runtime, such as node or python
    std::vector<ProjectProcess> processes; // shells included
    ProjectStatus status;
    bool isIdleServer = false;
    std::optional<std::string> branch;
    std::optional<std::string> framework;
    std::optional<OrphanReason> orphan; // absent while the folder exists
    bool orphanCleanup = false;
    std::optional<ServerLeak> leak;
    bool isProtected = false;
    std::vector<ServerSample> history; // oldest first
    std::vector<AgentLink> agents;
    std::vector<DeployTarget> deploys;

    const std::string& id() const { return path; }

    // Every port of every process, once each, ascending.
    std::vector<int64_t> ports() const;
    // The processes that are part of a server, in order: what stop, restart and
    // cleanup act on. Shells among them are the wrappers that only run a server.
    std::vector<ProjectProcess> serverProcesses() const;
    // The tops of the servers, in order: what a restart starts again.
    std::vector<ProjectProcess> serverTops() const;
    // The project narrowed to the servers that listen on the port, with nothing
    // else; without processes when none does.
    Project servingPort(int64_t port) const;
    uint64_t memory() const; // bytes, all processes
    double cpu() const;      // cores, all processes
    // Bytes of the servers' own processes, the figure that stopping them frees:
    // an editor or a REPL in the folder is not counted. All processes when no
    // process is part of a server.
    uint64_t serverMemory() const;
    // The earliest start among the servers' own processes (shells left out), so
    // an editor open since the morning doesn't make a server restarted a minute
    // ago look old; among all non-shell processes when none is part of a server.
    std::optional<Date> startedAt() const;
    // The launch command shown: that of the first process with a port and a
    // command, else of the first non-shell process with one.
    std::optional<std::string> command() const;
    // A one-line count of the process role groups, such as
    // "2 dev servers · 1 database · 1 terminal shell".
    std::optional<std::string> roleSummary() const;
    // The name, or for a feature branch the branch's last part in words.
    std::string displayName() const;

    friend bool operator==(const Project&, const Project&) = default;
};

} // namespace tarnel

template <>
struct std::hash<tarnel::Project> {
    size_t operator()(const tarnel::Project& p) const noexcept
    {
        return tarnel::hashValues(p.path, p.name, p.kind, p.processes, p.status, p.isIdleServer, p.branch,
            p.framework, p.orphan, p.orphanCleanup, p.leak, p.isProtected, p.history, p.agents, p.deploys);
    }
};
