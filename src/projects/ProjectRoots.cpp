/*
 * Maps a working folder to its project root by path checks followed by file lookups. projectRoot
 * turns away relative, top-level, home and excluded paths before it touches the disk, then climbs
 * parent by parent until a marker turns up. cachedRoot puts m_cache in front of that climb and
 * changes it without a lock, so calls on one object must not overlap.
 */
#include "projects/ProjectRoots.h"

#include "projects/SmallTextFile.h"
#include "storage/StoragePaths.h"

#include <array>

namespace tarnel {

namespace {

constexpr std::size_t MaxCacheEntries = 4000;

// One marker is enough, so the order changes only how many lookups a folder costs, not the answer.
constexpr std::array<const char*, 20> ProjectMarkers = { ".git", "package.json", "Cargo.toml", "go.mod",
    "pyproject.toml", "requirements.txt", "Gemfile", "composer.json", "mix.exs", "Package.swift", "deno.json",
    "deno.jsonc", "pom.xml", "build.gradle", "build.gradle.kts", "Pipfile", "manage.py", "pubspec.yaml", "bun.lockb",
    "Makefile.toml" };

// "/a/b" gives "/a", "/a" gives "/", and a path without a slash gives an empty string. The last
// two are shorter than two characters, which is what ends the climb in projectRoot.
std::string withoutLastComponent(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace

ProjectRoots::ProjectRoots(std::string home, std::vector<std::string> excludedFolders)
    : m_home(std::move(home))
    , m_excluded(std::move(excludedFolders))
{
}

std::vector<std::string> ProjectRoots::defaultExcludedFolders(const std::string& home)
{
    // The system's own folders, package-manager trees, the user's caches, data
    // and trash, and the shared temporary folders.
    return { "/proc", "/sys", "/etc", "/run", "/usr", "/bin", "/sbin", "/lib", "/lib64", "/boot",
        "/home/linuxbrew", "/usr/local", "/snap", "/dev", home + "/.local/share",
        home + "/.cache", "/tmp", "/var" };
}

std::optional<std::string> ProjectRoots::projectRoot(const std::string& folder) const
{
    if (!folder.starts_with('/'))
        return std::nullopt;
    if (folder == "/" || folder == m_home)
        return std::nullopt;
    const bool inHome = isSameOrInside(folder, m_home);
    for (const auto& excluded : m_excluded) {
        // A home inside an excluded folder (/var/home on image-based systems)
        // keeps its projects; the rest of that folder stays out.
        if (inHome && isSameOrInside(m_home, excluded))
            continue;
        // Still reached for folders in the home: the home does not lie inside its own ".cache", so
        // that exclusion holds.
        if (isSameOrInside(folder, excluded))
            return std::nullopt;
    }
    // A server whose folder was deleted under it stays a project of its own.
    if (!pathExists(folder))
        return folder;
    if (folder.size() < 2)
        return std::nullopt;
    std::string dir = folder;
    // Outside the home the climb ends at "/": "/srv/app/src" tries itself, "/srv/app" and "/srv",
    // and markers in "/" itself never count.
    while (dir != m_home) {
        for (const char* marker : ProjectMarkers) {
            if (pathExists(dir + "/" + marker))
                return dir;
        }
        dir = withoutLastComponent(dir);
        if (dir.size() < 2)
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> ProjectRoots::cachedRoot(const std::string& folder, std::chrono::steady_clock::time_point now)
{
    auto it = m_cache.find(folder);
    if (it != m_cache.end()) {
        // A found root is returned whatever its age; only an absent one expires.
        if (it->second.root || now - it->second.asked < std::chrono::seconds(AbsentAnswerSeconds))
            return it->second.root;
        it->second = { projectRoot(folder), now };
        return it->second.root;
    }
    auto root = projectRoot(folder);
    // Tested before the insert: at 4000 entries one more still goes in, and the next new folder
    // clears all 4001.
    if (m_cache.size() > MaxCacheEntries)
        m_cache.clear();
    m_cache.emplace(folder, Answer { root, now });
    return root;
}

} // namespace tarnel
