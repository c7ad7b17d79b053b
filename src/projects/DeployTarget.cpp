/*
 * Gives each platform its display name and searches the platforms by that name, either exactly or
 * by a lower-case key found inside a longer text. The searches share one table, walk it from the
 * front and stop at the first hit. An absent result means that no platform fits.
 */
#include "projects/DeployTarget.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tarnel {

namespace {

// Its order is the order of the enum and decides which platform wins when a text holds several
// keys. A new enumerator needs a row here, or neither search can return it, and a case in
// displayName.
constexpr std::array<DeployTarget::Platform, 7> AllPlatforms = { DeployTarget::Platform::Railway,
    DeployTarget::Platform::Heroku, DeployTarget::Platform::Cloudflare, DeployTarget::Platform::Netlify,
    DeployTarget::Platform::Fly, DeployTarget::Platform::Vercel, DeployTarget::Platform::Render };

// The display name in lower case with ".io" removed.
std::string matchingKey(DeployTarget::Platform platform)
{
    std::string key(DeployTarget::displayName(platform));
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    // For "Fly.io" the lower-cased "fly.io" loses its last three characters and leaves "fly".
    for (auto at = key.find(".io"); at != std::string::npos; at = key.find(".io"))
        key.erase(at, 3);
    return key;
}

} // namespace

std::string_view DeployTarget::displayName(Platform platform)
{
    switch (platform) {
    case Platform::Railway: return "Railway";
    case Platform::Heroku: return "Heroku";
    case Platform::Cloudflare: return "Cloudflare";
    case Platform::Netlify: return "Netlify";
    case Platform::Fly: return "Fly.io";
    case Platform::Vercel: return "Vercel";
    case Platform::Render: return "Render";
    }
    // An empty name would give matchingKey an empty result, which is found in every text.
    return "";
}

std::optional<DeployTarget::Platform> DeployTarget::platformFromDisplayName(std::string_view text)
{
    for (auto platform : AllPlatforms) {
        if (displayName(platform) == text)
            return platform;
    }
    return std::nullopt;
}

std::optional<DeployTarget::Platform> DeployTarget::matching(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    std::string lower = *text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (auto platform : AllPlatforms) {
        // Only the text's case is folded, and the key may be part of a longer word.
        if (lower.find(matchingKey(platform)) != std::string::npos)
            return platform;
    }
    return std::nullopt;
}

} // namespace tarnel
