#pragma once

// Small projects for the dev-server views' tests and gallery sheets.

#include "model/Project.h"
#include "support/ServerMarks.h"

#include <chrono>
#include <string>
#include <vector>

namespace tarnel::projectfixture {

inline ProjectProcess process(int32_t pid, std::string name, uint64_t memory, std::vector<int64_t> ports = {},
    int32_t ppid = 1, bool shell = false)
{
    ProjectProcess p;
    p.pid = pid;
    p.name = std::move(name);
    p.memory = memory;
    p.ports = std::move(ports);
    p.ppid = ppid;
    p.isShell = shell;
    p.startTicks = 1000 + static_cast<uint64_t>(pid);
    return p;
}

// A server at `path` whose one node process listens on the ports.
inline Project server(std::string path, std::vector<int64_t> ports, uint64_t memory = 300ull << 20)
{
    Project p;
    p.path = std::move(path);
    p.name = p.path.substr(p.path.find_last_of('/') + 1);
    p.framework = "Vite";
    p.kind = "node";
    p.processes.push_back(process(static_cast<int32_t>(4000 + (ports.empty() ? 0 : ports.front() % 1000)), "node",
        memory, std::move(ports)));
    return test::markServers(std::move(p));
}

// `count` samples, one every `step` seconds up to `now`, memory rising from `from`.
inline std::vector<ServerSample> history(Date now, int count, uint64_t from, uint64_t step = 1ull << 20,
    double cpu = 0.2, int seconds = 10)
{
    std::vector<ServerSample> samples;
    for (int i = 0; i < count; ++i) {
        ServerSample s;
        s.date = now - std::chrono::seconds(seconds * (count - 1 - i));
        s.memory = from + step * static_cast<uint64_t>(i);
        s.cpu = cpu * (1 + 0.5 * (i % 3));
        samples.push_back(s);
    }
    return samples;
}

} // namespace tarnel::projectfixture
