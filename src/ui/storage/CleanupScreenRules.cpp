/*
 * Holds the rules of the cleanup lists without any widget or stored state. The two matching
 * functions cut the visible items down to one kind or to the trash; cleanupAllSelected() and
 * cleanupSelectAll() then work on such a list together with the ticked paths.
 * reviewableStorageItems() is the shared test of what may be ticked, and the tile note counts with
 * it too.
 */
#include "ui/storage/CleanupScreenRules.h"

#include "storage/CategoryScans.h"
#include "ui/storage/StorageScreenTexts.h"

#include <algorithm>

namespace tarnel {

// Here the file kind reads as downloaded installers, while ApplicationStorageOutline::groupTitle()
// calls it File. A value that no case names gives a null string.
QString storageKindTitle(StorageKind kind)
{
    switch (kind) {
    case StorageKind::application:
        return QStringLiteral("Application");
    case StorageKind::container:
        return QStringLiteral("App containers");
    case StorageKind::groupContainer:
        return QStringLiteral("Shared containers");
    case StorageKind::cache:
        return QStringLiteral("Caches");
    case StorageKind::preferences:
        return QStringLiteral("Preferences");
    case StorageKind::savedState:
        return QStringLiteral("Saved state");
    case StorageKind::support:
        return QStringLiteral("Supporting files");
    case StorageKind::logs:
        return QStringLiteral("Logs");
    case StorageKind::file:
        return QStringLiteral("Downloaded installers");
    }
    return {};
}

const char* storageKindSymbol(StorageKind kind)
{
    if (kind == StorageKind::logs)
        return "doc.text";
    if (kind == StorageKind::cache)
        return "externaldrive.badge.timemachine";
    return "shippingbox";
}

// Trash items are left out whatever their kind; cleanupTrashMatching() takes them, so an item
// can't be in both lists. The query is looked for in the path as shown, in any letter case, and an
// empty one matches all.
std::vector<StorageItem> cleanupMatching(const std::vector<StorageItem>& visible, StorageKind kind, const QString& query)
{
    std::vector<StorageItem> matching;
    for (const auto& item : visible) {
        if (item.kind == kind && !isTrashCleanupItem(item)
            && (query.isEmpty() || storageShownPath(item.url).contains(query, Qt::CaseInsensitive)))
            matching.push_back(item);
    }
    return matching;
}

std::vector<StorageItem> cleanupTrashMatching(const std::vector<StorageItem>& visible, const QString& query)
{
    std::vector<StorageItem> matching;
    for (const auto& item : visible) {
        if (isTrashCleanupItem(item) && (query.isEmpty() || storageShownPath(item.url).contains(query, Qt::CaseInsensitive)))
            matching.push_back(item);
    }
    return matching;
}

std::vector<StorageItem> reviewableStorageItems(const std::vector<StorageItem>& items)
{
    std::vector<StorageItem> reviewable;
    std::copy_if(items.begin(), items.end(), std::back_inserter(reviewable),
        [](const StorageItem& item) { return item.complete && !item.blockedReason; });
    return reviewable;
}

// The empty test is needed because all_of is true for an empty range, which would show a list with
// nothing to tick as fully selected.
bool cleanupAllSelected(const std::vector<StorageItem>& matching, const std::set<std::string>& selected)
{
    const auto reviewable = reviewableStorageItems(matching);
    return !reviewable.empty()
        && std::all_of(reviewable.begin(), reviewable.end(),
            [&](const StorageItem& item) { return selected.count(item.url) > 0; });
}

// Ticking adds reviewable items only, but clearing goes through the whole list, so ticks covered
// by a blocked item's path go as well.
void cleanupSelectAll(std::set<std::string>& selected, const std::vector<StorageItem>& matching, bool on)
{
    if (on) {
        for (const auto& item : reviewableStorageItems(matching))
            selected.insert(item.url);
        return;
    }
    for (const auto& item : matching) {
        // erase() returns the next position; stepping on from an erased iterator would be
        // undefined.
        for (auto it = selected.begin(); it != selected.end();)
            it = storagePathCovers(item.url, *it) ? selected.erase(it) : std::next(it);
    }
}

// Five items with two of them blocked read as 5 items, 3 available to review.
QString cleanupTileNote(const std::vector<StorageItem>& items)
{
    return QString::number(items.size()) + QStringLiteral(" items \u00b7 ")
        + QString::number(reviewableStorageItems(items).size()) + QStringLiteral(" available to review");
}

} // namespace tarnel
