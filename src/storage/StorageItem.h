#pragma once

#include "storage/StorageStamp.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

enum class StorageKind { application, container, groupContainer, cache, preferences, savedState, support, logs, file };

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

} // namespace tarnel
