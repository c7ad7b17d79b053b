#pragma once

#include "model/CleanupMode.h"

#include <cstdint>
#include <set>
#include <string>

namespace tarnel {

// A closed range of TCP ports: both ends count.
struct PortRange {
    int64_t lower = 1;
    int64_t upper = 65535;

    bool contains(int64_t port) const { return port >= lower && port <= upper; }
    friend bool operator==(const PortRange&, const PortRange&) = default;
};

// The rules the projects reader runs with.
struct ProjectSettings {
    double idleAfter = 1800; // seconds
    CleanupMode cleanupMode = CleanupMode::ask;
    bool cleanupWorktrees = true;
    std::set<std::string> protectedNames; // lower-case process names; `protected` is a C++ keyword
    PortRange portRange { 1, 49151 };
    bool leakEnabled = true;
    uint64_t leakBytes = 2'000'000'000; // 2 GB
    uint64_t growthBytes = 500'000'000; // 500 MB
    bool linkAgents = true;

    friend bool operator==(const ProjectSettings&, const ProjectSettings&) = default;
};

// The process names that cleanup never stops: the databases.
const std::set<std::string>& defaultProtectedProcesses();

} // namespace tarnel
