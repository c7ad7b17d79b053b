#pragma once

#include <chrono>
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

    // The same through the cache of answers, which is emptied when it would grow
    // past 4000 entries. An absent answer is asked again once it is older than
    // AbsentAnswerSeconds: a terminal opened in a new folder is met before the
    // project's first marker file is made there.
    std::optional<std::string> cachedRoot(const std::string& folder,
        std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    static constexpr int AbsentAnswerSeconds = 10;

    std::size_t cacheSize() const { return m_cache.size(); }

private:
    std::string m_home;
    std::vector<std::string> m_excluded;
    struct Answer {
        std::optional<std::string> root;
        std::chrono::steady_clock::time_point asked;
    };
    std::unordered_map<std::string, Answer> m_cache;
};

} // namespace tarnel
