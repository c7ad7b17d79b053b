#pragma once

#include "storage/StorageItem.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnel {

// Refuses while any process runs from one of the applications: its executable
// lies in the application's path, it carries the AppImage's path in APPIMAGE,
// it runs in the application's Flatpak sandbox, or its executable lies in the
// snap's /snap/NAME/. Throws StorageError (running with the application's name;
// unreadable "running processes" when the process list can't be read) or
// StorageCancelled. An empty set passes without reading anything.
void ensureNotRunning(const std::set<std::string>& applicationPaths, const StorageCancelCheck& cancelled = {},
    const std::string& procRoot = "/proc");

// Refuses to remove an application's file while another copy of that application
// (same id, another AppImage) is installed in the folders (by default the home's
// Applications folder). Throws StorageError (unsafe, unreadable) or StorageCancelled.
void ensureNoOtherAppCopy(const StorageItem& item, const std::string& home,
    const std::optional<std::vector<std::string>>& folders = std::nullopt, const StorageCancelCheck& cancelled = {});

} // namespace tarnel
