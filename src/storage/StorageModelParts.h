#pragma once

// The storage model's own pieces shared by its source files: the settings keys,
// the path helpers and the records a scan and a removal carry along. Nothing
// outside the model includes this.

#include "storage/StorageModel.h"

#include <functional>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace tarnel {

namespace storage_model {

inline constexpr const char* IgnoredKey = "storageIgnoredPaths";
inline constexpr const char* PinnedKey = "storagePinnedFolders";
inline constexpr const char* ItemCountsKey = "storageLensItemCounts";
inline constexpr const char* KnownAppsKey = "storageKnownApps";
inline constexpr const char* HistoryKey = "storageRemovalHistory";
inline constexpr size_t HistoryLimit = 200;
inline constexpr const char* CancelledText = "Scan cancelled. Previous results are unchanged.";
inline constexpr const char* StartingText = "Starting\u2026";

std::string lastComponent(const std::string& path);
std::string parentPath(const std::string& path);
bool atOrInside(const std::string& path, const std::string& folder);
bool atOrInsideAny(const std::string& path, const std::set<std::string>& folders);
// The given home folder, else $HOME, else "/".
std::string homeFolder(const std::string& given);
// The path with every link resolved, or the path itself when that fails.
std::string resolvedPath(const std::string& path);
// Remembered scans after a removal: a root that went is forgotten, the others
// lose the removed nodes.
void pruneRemembered(std::map<std::string, RememberedLensScan>& remembered, const std::set<std::string>& removed,
    bool movedToTrash);
// "Inside" for the selection: below the folder, never the folder itself.
bool strictlyInside(const std::string& path, const std::string& folder);

template <typename T>
std::vector<T> without(const std::vector<T>& items, const std::function<bool(const T&)>& drop)
{
    std::vector<T> kept;
    kept.reserve(items.size());
    for (const auto& item : items)
        if (!drop(item))
            kept.push_back(item);
    return kept;
}

} // namespace storage_model

// What a scan's completion needs, noted at its start.
struct StorageModel::Completion {
    Uuid id;
    DiskSection section = DiskSection::activity;
    std::optional<RememberedLensScan> remembered;
    std::optional<std::pair<std::string, std::vector<std::string>>> folderBase; // lens id, folders
    std::set<std::string> ignored;
    std::optional<std::string> scannedRoot;
    uint64_t minimum = 0;
    bool includeProjects = false;
    std::stop_source stop;
    bool cancelled() const { return stop.stop_requested(); }
};

// One removal run, from the first check to the summary.
struct StorageModel::RemovalRun {
    StorageRemovalRequest request;
    bool permanently = false;
    std::set<std::string> excluded;
    std::vector<StorageItem> order;
    size_t next = 0;
    std::vector<StorageRemovalRecord> records;
    std::vector<std::string> failures;
    std::set<std::string> failedApplications;
    bool lensTouched = false;
    std::function<void()> done;
};


} // namespace tarnel
