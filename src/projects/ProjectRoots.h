#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnel {

// Finds the project folder a process works in: the nearest folder, from its working
// folder up to (not including) the home folder, that holds a project marker file.
// System folders, the home folder and the user's caches and trash never yield one.
class ProjectRoots {
public:
    ProjectRoots(std::string home, std::vector<std::string> excludedFolders);

    // The excluded folders of this system for the given home folder.
    static std::vector<std::string> defaultExcludedFolders(const std::string& home);

    // The root of a working folder, read from the file system; a folder that no
    // longer exists is its own root.
    std::optional<std::string> projectRoot(const std::string& folder) const;

    // The same through the cache of answers (absent ones included), which is
    // emptied when it would grow past 4000 entries.
    std::optional<std::string> cachedRoot(const std::string& folder);

    std::size_t cacheSize() const { return m_cache.size(); }

private:
    std::string m_home;
    std::vector<std::string> m_excluded;
    std::unordered_map<std::string, std::optional<std::string>> m_cache;
};

} // namespace tarnel
