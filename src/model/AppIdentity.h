#pragma once

#include "base/Hash.h"
#include "model/Choice.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// Which app a process belongs to. On Linux an app is a desktop entry: its
// file id plays the bundle identifier and its path the bundle path.
struct AppIdentity {
    enum class Kind {
        app,    // an application (desktop entry)
        system, // the operating system's own processes, shown as one app
        tool,   // a program outside any application
    };

    std::string id; // stable; processes with the same id belong to one app
    std::string name;
    std::optional<std::string> bundlePath;
    std::optional<std::string> bundleID;
    Kind kind = Kind::tool;

    // A container's processes are one tool whose id is this prefix and the container's id.
    static constexpr std::string_view ContainerPrefix = "container:";
    bool isContainer() const { return id.starts_with(ContainerPrefix); }

    friend bool operator==(const AppIdentity&, const AppIdentity&) = default;
};

template <>
struct ChoiceTraits<AppIdentity::Kind> {
    static constexpr std::array cases {
        std::pair { AppIdentity::Kind::app, std::string_view("app") },
        std::pair { AppIdentity::Kind::system, std::string_view("system") },
        std::pair { AppIdentity::Kind::tool, std::string_view("tool") },
    };
};

} // namespace tarnel

template <>
struct std::hash<tarnel::AppIdentity> {
    size_t operator()(const tarnel::AppIdentity& a) const noexcept
    {
        return tarnel::hashValues(a.id, a.name, a.bundlePath, a.bundleID, a.kind);
    }
};
