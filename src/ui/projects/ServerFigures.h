#pragma once

#include "model/Date.h"
#include "model/Project.h"
#include "model/Snapshot.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnel {

// The figures and texts of the panel's servers tab, free of any view.

// The computer's memory split between the dev servers, up to 8 large named apps,
// the rest of the other apps and the free memory.
struct Breakdown {
    struct App {
        std::string id;
        std::string name;
        uint64_t memory = 0;
        std::optional<std::string> bundlePath;
        bool operator==(const App&) const = default;
    };
    uint64_t servers = 0;
    uint64_t otherApps = 0;
    std::vector<App> apps; // largest first
    uint64_t rest = 0;
    uint64_t free = 0;
    uint64_t total = 0;
    bool operator==(const Breakdown&) const = default;
};

// The part of the split under the pointer: a server (by path), a named app (by id) or the rest.
struct BarFocus {
    enum class Kind { server, app, rest };
    Kind kind = Kind::rest;
    std::string id;
    static BarFocus server(std::string path) { return { Kind::server, std::move(path) }; }
    static BarFocus app(std::string id) { return { Kind::app, std::move(id) }; }
    static BarFocus rest() { return { Kind::rest, {} }; }
    bool operator==(const BarFocus&) const = default;
};

// The projects of a sample that listen on a port, in sample order.
std::vector<Project> listeningServers(const std::vector<Project>& projects);
Breakdown makeBreakdown(const std::vector<Project>& servers, const Snapshot& snapshot);
// "12 GB", "1.5 GB", "512 MB"; without the unit "12".
std::string compactBytes(uint64_t bytes, bool withUnit);
// "5m", "3h", "2d": one unit, whole, at least 1m; a non-finite input reads 1m.
std::string shortDuration(double seconds);
// A share of the whole computer: "0%", "<0.1%", "4.2%", "13%"; a non-finite input reads 0%.
std::string sharePercentText(double fraction);
// Largest memory first; equal memory keeps its order.
void sortByMemory(std::vector<ProjectProcess>& processes);
// The seconds from `from` to `to`.
double secondsBetween(Date from, Date to);

// A server that looks left over: orphaned (and orphans count) or idle, not leaking,
// not protected, with a process that is not a shell.
bool isLeftOver(const Project& project);

// Why a server is proposed for clean-up, shown under its name in selection mode.
struct CleanupReason {
    std::string text;
    std::string symbol;
    bool warning = false;
    bool operator==(const CleanupReason&) const = default;
};
std::optional<CleanupReason> cleanupReason(const Project& project, double leakGB, Date now);
// "Over 2 GB", "Over 2.5 GB".
std::string leakLimitText(double leakGB);
// "idle 2h" past an hour of idleness, else "up 5m", else empty.
std::string ageText(const Project& project, Date now);
// The status line of a row without a leak.
std::string subtitleText(const Project& project, Date now);

// A process of a server's tree with its depth (0 for a root).
struct ProcessTreeRow {
    ProjectProcess process;
    int depth = 0;
};
// The non-shell processes as a forest by parent, every level largest first.
std::vector<ProcessTreeRow> processRows(const Project& project);
// "" at depth 0, "└ " at 1, "  └ " at 2.
std::string treeIndent(int depth);

// The folder with the home written as "~", shortened to "first/…/last-but-one/last"
// when it has four or more parts.
std::string shortFolderPath(const std::string& path, const std::string& home);

} // namespace tarnel
