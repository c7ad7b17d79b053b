/*
 * Builders that give the list tests processes and apps with plausible defaults, so a test spells
 * out only the figures it checks.
 */
#pragma once

#include "model/AppUsage.h"
#include "model/Snapshot.h"

#include <string>
#include <vector>

namespace tarnel::test {

inline ProcessUsage process(int32_t pid, std::string name, double cpu = 0, uint64_t memory = 0, std::string path = {})
{
    ProcessUsage p;
    p.pid = pid;
    p.name = std::move(name);
    p.cpu = cpu;
    p.memory = memory;
    // The default path is built from p.name because name has already been moved from: "bash" gives
    // "/usr/bin/bash".
    p.path = path.empty() ? "/usr/bin/" + p.name : std::move(path);
    return p;
}

inline AppUsage app(std::string name, std::vector<ProcessUsage> processes,
    AppIdentity::Kind kind = AppIdentity::Kind::app)
{
    AppUsage a;
    // Must come before the move below, which leaves name unspecified.
    a.identity.id = "id." + name;
    a.identity.name = std::move(name);
    a.identity.kind = kind;
    if (kind == AppIdentity::Kind::app)
        a.identity.bundlePath = "/usr/share/applications/" + a.identity.id + ".desktop";
    for (const auto& p : processes)
        a.add(p);
    return a;
}

} // namespace tarnel::test
