#pragma once

#include "storage/StorageItem.h"
#include "storage/SyncServices.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnel {

struct StorageSafetyContext;

// Measures a folder or a regular file: its own stamp, the stamp of every entry
// below it (walked relative to held folder descriptors, links never followed)
// and the sum of its regular files' sizes. Throws StorageError (unreadable,
// unsafe) and StorageCancelled. syncRoots: the user's sync folders when the
// caller has read them already; else they are read for this call.
StorageItem measureStorageItem(const std::string& path, StorageKind kind, const std::string& allowedRoot,
    const std::optional<std::string>& ownerAppPath, const StorageCancelCheck& cancelled = {},
    const std::vector<SyncRoot>* syncRoots = nullptr);

// The item of a regular file the caller has just stamped (relative to its held
// folder, as a walk does): nothing is read again by path, so a path longer than
// the kernel takes in one call is measured too.
StorageItem measuredFileItem(const std::string& path, const StorageStamp& stamp, StorageKind kind,
    const std::string& allowedRoot, const std::vector<SyncRoot>& syncRoots);

// Proves right before a removal that the item may go and is still exactly what
// was measured. Throws StorageError (unsafe, changed, unreadable) or
// StorageCancelled. context: the location rules' facts (read now when none).
void verifyRemovable(const StorageItem& item, const StorageCancelCheck& cancelled = {},
    const StorageSafetyContext* context = nullptr);

// The items to remove for the ticked paths: whole items, or entries inside a
// measured folder made into items of their own; outermost only.
std::vector<StorageItem> selectedStorageItems(const std::vector<StorageItem>& items, const std::set<std::string>& selected);

} // namespace tarnel
