#pragma once

#include "model/Date.h"
#include "model/DeployTarget.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarnel {

// The facts of a project folder that no process table holds: git branch and
// worktree state (re-read every 8 s), framework and deploy targets (every 60 s).
// Owned by one projects reader and used only on its thread, so it has no lock.
class ProjectMetaReader {
public:
    struct Meta {
        std::optional<std::string> branch; // a detached head reads as its first seven characters
        std::optional<std::string> framework;
        bool worktreeRemoved = false;
        bool folderMissing = false;
        std::vector<DeployTarget> deploys;
        bool operator==(const Meta&) const = default;
    };

    explicit ProjectMetaReader(std::string home);

    // The folder's facts at `now`; never fails.
    Meta meta(const std::string& path, Date now);

    std::size_t cacheSize() const { return m_entries.size(); }

    // Absent without a ".git" entry; else the branch (if readable) and whether the
    // ".git" file names a removed worktree.
    static std::optional<std::pair<std::optional<std::string>, bool>> gitState(const std::string& folder,
        const std::string& home);

    // The framework's display name from the folder's manifests ("Next.js", "Django"...).
    static std::optional<std::string> detectFramework(const std::string& folder);

private:
    struct Entry {
        Meta meta;
        std::optional<Date> checked;          // absent: never
        std::optional<Date> frameworkChecked; // absent: never
    };

    std::string m_home;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace tarnel
