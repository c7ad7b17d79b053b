#pragma once

#include "storage/StorageError.h"
#include "storage/StorageStamp.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

enum class StorageKind { application, container, groupContainer, cache, preferences, savedState, support, logs, file };

// The stored text of a kind: its name.
const char* rawValue(StorageKind kind);
std::optional<StorageKind> storageKindFromRaw(std::string_view raw);

// An entry at a cloud service rather than a path on disk.
struct CloudRemoteRef {
    std::string service; // CloudService raw value
    std::string accountID;
    std::string remoteID;
    bool isFolder = false;
    bool operator==(const CloudRemoteRef&) const = default;
};

// One removable or inspectable path, with the stamps that prove at removal time
// that it is still what was measured.
struct StorageItem {
    std::string url; // the item's path
    StorageKind kind = StorageKind::file;
    uint64_t bytes = 0;
    int64_t modified = 0; // whole seconds since 1970
    StorageStamp stamp;
    std::map<std::string, StorageStamp> descendants;
    bool complete = false;
    // Measured only in part because its folders nest deeper than the program
    // may hold open at once (never stored; a decoded item reads false).
    bool tooDeep = false;
    std::optional<std::string> ownerAppPath;
    std::string allowedRoot;
    std::optional<std::string> blockedReason;
    std::optional<std::string> ownerBundleID;
    bool explorerItem = false;
    bool explorerFolder = false;
    std::vector<std::string> syncServices;
    std::optional<CloudRemoteRef> cloudRemote;

    bool operator==(const StorageItem& other) const { return url == other.url && stamp == other.stamp; }
};

// An application seen by an earlier applications scan; the next scan looks for
// what it left behind once it is gone.
struct KnownStorageApp {
    // A folder of the user's that the scan tied to the app while it was installed.
    struct Folder {
        std::string path;
        StorageKind kind = StorageKind::support;
        std::optional<std::string> note; // the review note it carried then
        bool operator==(const Folder&) const = default;
    };
    std::string path;
    std::string bundleID; // the desktop file id (a Flatpak's app id)
    std::string name;
    std::vector<Folder> folders;
    bool operator==(const KnownStorageApp&) const = default;
};

// One installed application with the files it keeps elsewhere.
struct InstalledApplication {
    std::string url; // the AppImage or the desktop entry
    std::string name;
    std::optional<std::string> bundleID;
    std::string version = "\u2014";
    std::optional<int64_t> lastOpened;
    std::vector<StorageItem> items; // outermost, shortest path first
    std::optional<std::string> protectedReason;
    std::vector<std::string> issues;
    // Items that exist only for the app (an AppImage's menu entry and icon): ticked
    // and removed together with it.
    std::vector<std::string> companions;

    uint64_t totalBytes() const;
    bool isComplete() const;
};

// Largest first; equal sizes keep their order.
void sortStorageItemsBySize(std::vector<StorageItem>& items);

// Folders of the per-user data locations that hold the desktop's own data: the
// related-files search does not look inside them.
bool isProtectedContainerName(std::string_view name);

// Progress: a count and a name to show.
using StorageProgress = std::function<void(int64_t, const std::string&)>;

} // namespace tarnel
