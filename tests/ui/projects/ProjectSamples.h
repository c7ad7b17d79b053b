/*
 * Builds processes and projects from plain values, plus times in the past. Make the processes
 * first, since project() passes its result through markServers before returning; later edits to
 * fields come after that step.
 */
#pragma once

#include "model/Project.h"
#include "support/ServerMarks.h"

#include <chrono>
#include <string>
#include <vector>

namespace tarnel::test {

// Small projects and processes for the Projects pane's tests and pictures.
inline ProjectProcess process(int32_t pid, std::string name, uint64_t memory, std::vector<int64_t> ports = {},
    bool shell = false)
{
    ProjectProcess p;
    p.pid = pid;
    p.name = std::move(name);
    p.memory = memory;
    p.ports = std::move(ports);
    p.isShell = shell;
    // Differs per pid: 4242 gives 5242.
    p.startTicks = 1000 + static_cast<uint64_t>(pid);
    return p;
}

inline Project project(std::string path, std::string name, std::vector<ProjectProcess> processes)
{
    Project p;
    p.path = std::move(path);
    p.name = std::move(name);
    p.processes = std::move(processes);
    return test::markServers(std::move(p));
}

inline Date minutesAgo(Date now, double minutes)
{
    // Goes through seconds as a double so that fractions survive: 0.5 minutes is 30 seconds.
    return now - std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(minutes * 60));
}

} // namespace tarnel::test
