#pragma once

#include "model/Pane.h"

#include <optional>
#include <string>
#include <variant>

namespace tarnel {

// One line of the health verdict: what is wrong (or that nothing is) and what the user can do.
struct HealthStatus {
    enum class Level { good, notice, warning };

    struct Quit {
        std::string appID;
        std::string name;
        bool operator==(const Quit&) const = default;
    };
    struct Inspect {
        std::string appID;
        std::string name;
        bool operator==(const Inspect&) const = default;
    };
    struct Show {
        Pane pane = Pane::overview;
        bool operator==(const Show&) const = default;
    };
    struct StopIdleServers {
        bool operator==(const StopIdleServers&) const = default;
    };
    using Action = std::variant<Quit, Inspect, Show, StopIdleServers>;

    Level level = Level::good;
    std::string title;
    std::string detail;
    std::optional<Action> action;
    std::string key;

    bool operator==(const HealthStatus&) const = default;
};

} // namespace tarnel
