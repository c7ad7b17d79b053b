#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// One hosting platform a project deploys to, as the project's files tell it.
struct DeployTarget {
    enum class Platform : uint8_t { Railway, Heroku, Cloudflare, Netlify, Fly, Vercel, Render };

    Platform platform = Platform::Railway;
    std::optional<std::string> name;      // the project's or app's name on the platform
    std::optional<std::string> dashboard; // https link to the platform's page for it
    std::optional<std::string> live;      // the public address; Fly apps only

    bool operator==(const DeployTarget&) const = default;

    // The platform's display name followed by the name, without separator.
    std::string id() const { return std::string(displayName(platform)) + name.value_or(std::string()); }

    static std::string_view displayName(Platform platform);
    // Exactly the display names; anything else is absent.
    static std::optional<Platform> platformFromDisplayName(std::string_view text);
    // The first platform (declaration order) whose key ("fly", "vercel", ...) occurs
    // in the lower-cased text.
    static std::optional<Platform> matching(const std::optional<std::string>& text);
};

} // namespace tarnel
