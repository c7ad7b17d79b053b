/*
 * Turns hosting platforms into display names and finds a platform again from text. Both searches
 * walk allCases and return the first hit, so enumerator order decides between several matches. The
 * strict search compares whole display names with case, while the loose one looks for a shortened
 * lower-case key anywhere in the text.
 */
#include "projects/DeployPlatform.h"

#include <algorithm>
#include <cctype>

namespace tarnel {

namespace {

// The display name in lower case with ".io" removed.
std::string matchingKey(DeployTarget::Platform platform)
{
    std::string key(deployPlatformName(platform));
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    // "Fly.io" becomes "fly" here; the other names hold no ".io" and are only lower-cased.
    for (auto at = key.find(".io"); at != std::string::npos; at = key.find(".io"))
        key.erase(at, 3);
    return key;
}

} // namespace

std::string_view deployPlatformName(DeployTarget::Platform platform)
{
    using Platform = DeployTarget::Platform;
    switch (platform) {
    case Platform::railway: return "Railway";
    case Platform::heroku: return "Heroku";
    case Platform::cloudflare: return "Cloudflare";
    case Platform::netlify: return "Netlify";
    case Platform::fly: return "Fly.io";
    case Platform::vercel: return "Vercel";
    case Platform::render: return "Render";
    }
    // A platform without a case would get this empty name and so an empty key, which occurs in
    // every text and would match any input that reached it.
    return "";
}

std::optional<DeployTarget::Platform> deployPlatformFromName(std::string_view text)
{
    for (auto platform : allCases<DeployTarget::Platform>()) {
        if (deployPlatformName(platform) == text)
            return platform;
    }
    return std::nullopt;
}

std::optional<DeployTarget::Platform> matchingDeployPlatform(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    std::string lower = *text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (auto platform : allCases<DeployTarget::Platform>()) {
        // The key may stand anywhere: "vercel[bot]" contains "vercel" and gives Vercel.
        if (lower.find(matchingKey(platform)) != std::string::npos)
            return platform;
    }
    return std::nullopt;
}

std::string deployTargetID(const DeployTarget& target)
{
    return std::string(deployPlatformName(target.platform)) + target.name.value_or(std::string());
}

} // namespace tarnel
