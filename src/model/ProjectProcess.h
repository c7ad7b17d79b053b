#pragma once

#include "base/Hash.h"
#include "model/Date.h"
#include "model/ProcessRole.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// One process of a project, identified by `pid`.
struct ProjectProcess {
    int32_t pid = 0;
    std::string name;
    std::vector<int64_t> ports; // TCP ports it listens on
    uint64_t memory = 0;        // bytes
    double cpu = 0;             // cores
    bool isShell = false;       // a shell rather than a program the shell started
    std::optional<Date> started;
    int32_t ppid = 0;
    std::optional<std::string> command; // the command line that started it
    std::optional<ProcessRole> role;
    int64_t connections = 0; // open connections to its ports right now
    // Its start after boot in clock ticks, as the scan read it: with the pid, the
    // process's identity, so a stop or restart never signals a reused pid. 0: unknown.
    uint64_t startTicks = 0;
    // The pid of the top of the server this process is part of (its outermost
    // wrapper, else its listener); 0 when it is no part of a server: an editor, a
    // REPL, an agent, a shell at a prompt, a launcher that started more than it.
    int32_t server = 0;
    // For a listener typed at a shell with job control: the job's command line
    // as the developer typed it (`npm run dev | tee log`), where it can be read.
    std::optional<std::string> typed;

    int32_t id() const { return pid; }
    friend bool operator==(const ProjectProcess&, const ProjectProcess&) = default;
};

} // namespace tarnel

template <>
struct std::hash<tarnel::ProjectProcess> {
    size_t operator()(const tarnel::ProjectProcess& p) const noexcept
    {
        return tarnel::hashValues(p.pid, p.name, p.ports, p.memory, p.cpu, p.isShell, p.started, p.ppid, p.command,
            p.role, p.connections, p.startTicks, p.server, p.typed);
    }
};
