#pragma once

#include "base/Hash.h"
#include "model/Choice.h"

#include <optional>
#include <string>

namespace tarnel {

// What a developer process is, in words the user recognises. The classifier
// that fills it belongs to the process readers; the record lives here because
// project processes carry it.
struct ProcessRole {
    enum class Category {
        server,
        database,
        agent,
        tool,
        build,
        watcher,
        shell,
        script,
    };

    Category category = Category::tool;
    std::string title;  // short name shown in place of the process name
    std::string detail; // one or two sentences: is stopping it safe?
    std::optional<std::string> group; // lower-case kind label, such as "dev server"

    friend bool operator==(const ProcessRole&, const ProcessRole&) = default;
};

template <>
struct ChoiceTraits<ProcessRole::Category> {
    static constexpr std::array cases {
        std::pair { ProcessRole::Category::server, std::string_view("server") },
        std::pair { ProcessRole::Category::database, std::string_view("database") },
        std::pair { ProcessRole::Category::agent, std::string_view("agent") },
        std::pair { ProcessRole::Category::tool, std::string_view("tool") },
        std::pair { ProcessRole::Category::build, std::string_view("build") },
        std::pair { ProcessRole::Category::watcher, std::string_view("watcher") },
        std::pair { ProcessRole::Category::shell, std::string_view("shell") },
        std::pair { ProcessRole::Category::script, std::string_view("script") },
    };
};

} // namespace tarnel

template <>
struct std::hash<tarnel::ProcessRole> {
    size_t operator()(const tarnel::ProcessRole& r) const noexcept
    {
        return tarnel::hashValues(r.category, r.title, r.detail, r.group);
    }
};
