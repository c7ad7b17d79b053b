#pragma once

#include "storage/StorageItem.h"

#include <QString>

#include <set>
#include <string>
#include <vector>

// The Cleanup screen's categories and the rules of its search, select-all and tiles.
namespace tarnel {

inline constexpr StorageKind CleanupKinds[] = { StorageKind::cache, StorageKind::logs, StorageKind::file };

QString storageKindTitle(StorageKind kind);
const char* storageKindSymbol(StorageKind kind);

// The items of the kind whose full path contains the query (as typed, any case);
// the Trash is in none of them.
std::vector<StorageItem> cleanupMatching(const std::vector<StorageItem>& visible, StorageKind kind, const QString& query);
// The Trash, in a group of its own, when it matches the query.
std::vector<StorageItem> cleanupTrashMatching(const std::vector<StorageItem>& visible, const QString& query);
// Read in full and not blocked: what may be ticked.
std::vector<StorageItem> reviewableStorageItems(const std::vector<StorageItem>& items);
// Every reviewable item is ticked (and there is one).
bool cleanupAllSelected(const std::vector<StorageItem>& matching, const std::set<std::string>& selected);
// On: ticks every reviewable item. Off: unticks everything at or inside each item,
// reviewable or not (folders ticked inside them too); other ticks stay.
void cleanupSelectAll(std::set<std::string>& selected, const std::vector<StorageItem>& matching, bool on);
// "3 items · 2 available to review".
QString cleanupTileNote(const std::vector<StorageItem>& items);

} // namespace tarnel
