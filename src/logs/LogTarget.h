#pragma once

#include "logs/LogEntry.h"
#include "model/AppUsage.h"
#include "model/Project.h"
#include "model/Snapshot.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// What one log window reads about: an app, a tool, a process, a project or the
// whole machine. Identity is `id()` alone.
struct LogTarget {
    enum class Kind { App, Tool, Process, Project, System };

    Kind kind = Kind::System;
    std::string name;
    std::optional<std::string> bundlePath;
    std::optional<std::string> bundleID;
    std::optional<std::string> executablePath;
    std::vector<int32_t> pids;        // ascending
    std::vector<int32_t> outsidePIDs; // ascending
    std::optional<std::string> projectPath;
    std::optional<std::string> ownerName;
    std::vector<std::string> processNames; // distinct, ascending
    // The systemd unit the target runs as (a service, or an app's scope), when known.
    std::optional<std::string> unit;

    std::string id() const;
    bool operator==(const LogTarget& other) const { return id() == other.id(); }

    static LogTarget forApp(const AppUsage& app);
    static LogTarget forProcess(const ProcessUsage& process, const AppUsage* owner);
    static LogTarget forProject(const Project& project);
    static LogTarget forEntryProcess(const LogEntry& entry, const LogTarget& owner);
    static LogTarget system();
    // Everything a systemd unit logged: a service, or the scope an app runs in.
    static LogTarget forUnit(const std::string& unit);

    // The same target re-made from the current sample (pids follow processes that came and went).
    LogTarget refreshed(const Snapshot& snapshot) const;

    // The keyed form, fields in declaration order; absent optionals left out.
    nlohmann::ordered_json toJson() const;
    static std::optional<LogTarget> fromJson(const nlohmann::json& json);
};

std::string_view logTargetKindText(LogTarget::Kind kind);
std::optional<LogTarget::Kind> logTargetKindFromText(std::string_view text);

struct LogTargetHash {
    size_t operator()(const LogTarget& target) const;
};

} // namespace tarnel
