#pragma once

#include <optional>
#include <string>

namespace tarnel {

// Who a group of processes belongs to: an app (a desktop entry), the system or a tool.
struct AppIdentity {
    enum class Kind { app, system, tool };

    std::string id;
    std::string name;
    std::optional<std::string> bundlePath; // the desktop entry's path for an app
    Kind kind = Kind::app;

    bool operator==(const AppIdentity&) const = default;
};

} // namespace tarnel
