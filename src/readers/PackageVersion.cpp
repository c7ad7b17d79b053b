/*
 * Turns an origin line into a package name and asks dpkg-query for its installed version, giving
 * nullopt when either step fails.
 */
#include "readers/PackageVersion.h"

#include "platform/ToolRunner.h"

#include <filesystem>

namespace tarnel {

std::optional<std::string> debianPackageOf(std::string_view origin)
{
    constexpr std::string_view prefix = "Debian package ";
    if (!origin.starts_with(prefix))
        return std::nullopt;
    std::string_view name = origin.substr(prefix.size());
    if (name.empty() || name.size() > 128)
        return std::nullopt;
    // An uppercase letter, space or colon refuses the whole name, so "Debian package libc6:amd64"
    // gives none.
    for (char c : name) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!allowed)
            return std::nullopt;
    }
    return std::string(name);
}

std::optional<std::string> packageVersion(const std::string& origin)
{
    auto package = debianPackageOf(origin);
    if (!package)
        return std::nullopt;
    std::error_code error;
    for (const char* dpkg : { "/usr/bin/dpkg-query", "/bin/dpkg-query" }) {
        if (!std::filesystem::exists(dpkg, error))
            continue;
        // The name check lets a leading '-' through; "--" keeps such a name from being read as an
        // option.
        auto output = runTool(dpkg, { "-W", "-f", "${Version}", "--", *package }, 3, false);
        // The first dpkg-query that exists decides: when it fails, the other path is not tried.
        if (!output)
            return std::nullopt;
        std::string version = *output;
        while (!version.empty() && (version.back() == '\n' || version.back() == ' '))
            version.pop_back();
        // A newline left after trimming means several lines, which name no single version.
        if (version.empty() || version.find('\n') != std::string::npos)
            return std::nullopt;
        return version;
    }
    return std::nullopt;
}

} // namespace tarnel
