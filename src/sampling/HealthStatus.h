#pragma once

#include "model/Date.h"
#include "model/HealthLevel.h"
#include "model/Insight.h"
#include "model/Pane.h"
#include "model/SettingChoices.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

struct Snapshot;

// One verdict on the machine: what is wrong, why, and what the user can do.
// `key` names the kind of problem; the stabiliser tracks verdicts by it.
struct HealthStatus {
    using Level = HealthLevel;

    // The follow-up a verdict proposes; equal only with equal case and payload.
    struct Action {
        enum class Kind { quit, inspect, show, stopIdleServers };
        Kind kind = Kind::stopIdleServers;
        std::string appID; // quit, inspect
        std::string name;  // quit, inspect
        Pane pane = Pane::overview; // show

        static Action quit(std::string appID, std::string name) { return { Kind::quit, std::move(appID), std::move(name) }; }
        static Action inspect(std::string appID, std::string name) { return { Kind::inspect, std::move(appID), std::move(name) }; }
        static Action show(Pane pane) { return { Kind::show, {}, {}, pane }; }
        static Action stopIdleServers() { return {}; }

        friend bool operator==(const Action&, const Action&) = default;
    };

    // What only the central model knows, passed with the sample.
    struct Context {
        std::vector<double> recentLoad; // the live processor series, oldest first, 0…1
        std::vector<Insight> insights;  // newest first
        std::optional<std::string> frontmostBundlePath;
        std::set<std::string> appsInUse; // AppIdentity ids recently in front
        CPUScale cpuScale = CPUScale::perMac;
        int64_t logicalProcessors = 1;
        // This program's own desktop entry: never blamed.
        std::optional<std::string> ownBundlePath;
        Date now {}; // for the age of an insight
    };

    static constexpr std::string_view MemoryCriticalKey = "memory.critical";
    static constexpr std::string_view ThermalKey = "thermal";
    static constexpr std::string_view CPUBusyKey = "cpu.busy";
    static constexpr std::string_view DiskFullKey = "disk.full";
    static constexpr std::string_view BatteryLowKey = "battery.low";
    static constexpr std::string_view MemoryTightKey = "memory.tight";
    static constexpr std::string_view ServersIdleKey = "servers.idle";
    static constexpr std::string_view InsightKeyPrefix = "insight.";
    static constexpr std::string_view NetworkUnsteadyKey = "network.unsteady";
    static constexpr std::string_view SwapKey = "swap";
    static constexpr std::string_view GoodKey = "good";
    static constexpr std::string_view GoodTitle = "Running smoothly";

    Level level = Level::good;
    std::string title;
    std::string detail;
    std::optional<Action> action;
    std::string key;

    // The problem verdicts of the sample in rule order, or one good verdict.
    static std::vector<HealthStatus> evaluate(const Snapshot& snapshot, const Context& context);

    friend bool operator==(const HealthStatus&, const HealthStatus&) = default;
};

} // namespace tarnel
