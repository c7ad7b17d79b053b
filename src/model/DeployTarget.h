/*
 * Holds one deploy target, pairs each platform with the text that stands for it, and lets targets
 * be compared and used as keys in hashed containers.
 */
#pragma once

#include "base/Hash.h"
#include "model/Choice.h"

#include <optional>
#include <string>

namespace tarnel {

// One deploy platform configured in a project folder.
struct DeployTarget {
    enum class Platform {
        railway,
        heroku,
        cloudflare,
        netlify,
        fly,
        vercel,
        render,
    };

    Platform platform = Platform::vercel;
    std::optional<std::string> name;
    std::optional<std::string> dashboard; // link
    std::optional<std::string> live;      // link

    friend bool operator==(const DeployTarget&, const DeployTarget&) = default;
};

template <>
struct ChoiceTraits<DeployTarget::Platform> {
    // A platform added to the enumeration needs its own pair, or this table has no text for it.
    static constexpr std::array cases {
        std::pair { DeployTarget::Platform::railway, std::string_view("railway") },
        std::pair { DeployTarget::Platform::heroku, std::string_view("heroku") },
        std::pair { DeployTarget::Platform::cloudflare, std::string_view("cloudflare") },
        std::pair { DeployTarget::Platform::netlify, std::string_view("netlify") },
        std::pair { DeployTarget::Platform::fly, std::string_view("fly") },
        std::pair { DeployTarget::Platform::vercel, std::string_view("vercel") },
        std::pair { DeployTarget::Platform::render, std::string_view("render") },
    };
};

} // namespace tarnel

template <>
struct std::hash<tarnel::DeployTarget> {
    size_t operator()(const tarnel::DeployTarget& d) const noexcept
    {
        // Takes the same four fields as operator==; hashing a field that equality ignored would
        // let equal targets get different hashes.
        return tarnel::hashValues(d.platform, d.name, d.dashboard, d.live);
    }
};
