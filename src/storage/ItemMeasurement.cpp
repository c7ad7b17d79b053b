#include "storage/ItemMeasurement.h"

#include "base/XdgDirs.h"
#include "storage/ApplicationRules.h"
#include "storage/ItemSets.h"
#include "storage/ItemTreeCheck.h"
#include "storage/ItemTreeWalk.h"
#include "storage/StorageError.h"
#include "storage/StoragePaths.h"
#include "storage/StorageSafety.h"

#include <cerrno>

namespace tarnel {
namespace {

uint64_t sizeOf(const StorageStamp& s) { return s.size < 0 ? 0 : uint64_t(s.size); }

// Runs a name-ordered walk below path; raises the cancellation or a root that
// cannot be read.
void walkItem(ItemTreeWalk& walk, const std::string& path, const bool& stopped)
{
    walk.setSorted(true);
    int rootError = 0;
    walk.walk(path, &rootError);
    if (stopped)
        throw StorageCancelled();
    if (rootError)
        throw StorageError(StorageError::Kind::unreadable, path);
}

StorageStamp readStampOrThrow(const std::string& path)
{
    auto stamp = readStorageStamp(path);
    if (!stamp)
        throw StorageError(StorageError::Kind::unreadable, path);
    return *stamp;
}

// Measures the item's path again and compares as it goes, without building a
// second table: the same root stamp before and after, every entry read, each
// one recorded with an equal stamp, and none missing. Raises what measuring
// raises.
bool matchesMeasurement(const StorageItem& item, const StorageCancelCheck& cancelled)
{
    throwIfCancelled(cancelled);
    const std::string& path = item.url;
    const StorageStamp first = readStampOrThrow(path);
    // An entry other than the one reviewed (a file replaced by a link) changed;
    // only the one reviewed can be of a kind that is never removed.
    if (!(first == item.stamp))
        return false;
    if (first.isSymlink() || !(first.isDirectory() || first.isRegular()))
        throw StorageError(StorageError::Kind::unsafe, path);
    if (first.isDirectory()) {
        bool stopped = false;
        int rootError = 0;
        const bool same = itemTreeMatches(path, first, item.descendants, cancelled, &stopped, &rootError);
        if (stopped)
            throw StorageCancelled();
        if (rootError)
            throw StorageError(StorageError::Kind::unreadable, path);
        if (!same)
            return false;
    } else if (!item.descendants.empty()) {
        return false;
    }
    const StorageStamp second = readStampOrThrow(path);
    return second == first;
}

} // namespace

StorageItem measuredFileItem(const std::string& path, const StorageStamp& stamp, StorageKind kind,
    const std::string& allowedRoot, const std::vector<SyncRoot>& syncRoots)
{
    StorageItem item;
    item.url = path;
    item.kind = kind;
    item.bytes = sizeOf(stamp);
    item.complete = true;
    item.modified = stamp.modified;
    item.stamp = stamp;
    item.allowedRoot = allowedRoot;
    if (const auto service = detectSyncService(path, syncRoots))
        item.syncServices.push_back(*service);
    return item;
}

StorageItem measureStorageItem(const std::string& path, StorageKind kind, const std::string& allowedRoot,
    const std::optional<std::string>& ownerAppPath, const StorageCancelCheck& cancelled,
    const std::vector<SyncRoot>* syncRoots)
{
    throwIfCancelled(cancelled);
    const StorageStamp first = readStampOrThrow(path);
    if (first.isSymlink() || !(first.isDirectory() || first.isRegular()))
        throw StorageError(StorageError::Kind::unsafe, path);
    StorageItem item;
    item.bytes = first.isRegular() ? sizeOf(first) : 0;
    item.complete = true;
    if (first.isDirectory()) {
        bool stopped = false;
        std::map<std::string, StorageStamp>& descendants = item.descendants;
        // Sorted folders give nearly sorted paths: each one usually goes right
        // after the one before, which the hint makes a constant-time insert.
        auto hint = descendants.end();
        ItemTreeWalk walk(
            [&](const ItemTreeWalk::Entry& e) {
                hint = std::next(descendants.insert_or_assign(hint, e.path, e.stamp));
                if (e.stamp.isRegular())
                    item.bytes += sizeOf(e.stamp);
                return true;
            },
            [&](const std::string&, int error) {
                item.complete = false;
                // Each level of the walk holds its folder open: running out of
                // descriptors means the tree is deeper than can be checked.
                if (error == EMFILE || error == ENFILE)
                    item.tooDeep = true;
            },
            [&] { return cancelled && cancelled() && (stopped = true); });
        walkItem(walk, path, stopped);
    }
    const StorageStamp second = readStampOrThrow(path);
    if (!(second == first))
        item.complete = false;
    item.url = path;
    item.kind = kind;
    item.modified = first.modified;
    item.stamp = first;
    item.ownerAppPath = ownerAppPath;
    item.allowedRoot = allowedRoot;
    const auto service = syncRoots ? detectSyncService(path, *syncRoots) : detectSyncService(path);
    if (service)
        item.syncServices.push_back(*service);
    return item;
}

void verifyRemovable(const StorageItem& item, const StorageCancelCheck& cancelled, const StorageSafetyContext* context)
{
    throwIfCancelled(cancelled);
    auto unsafe = [&] { return StorageError(StorageError::Kind::unsafe, item.url); };
    if (!item.complete && item.tooDeep && !item.blockedReason)
        throw StorageError(StorageError::Kind::tooDeep, item.url);
    if (!item.complete || item.blockedReason)
        throw unsafe();
    if (!isSameOrInside(item.url, item.allowedRoot) || normalizedPath(item.url) == normalizedPath(item.allowedRoot))
        throw unsafe();
    if (isSystemLocation(item.url))
        throw unsafe();
    if (!isLinkFreePath(item.url)) {
        // The item itself made a link (or anything else) since the review, on a
        // way that is still free of links: it changed, it did not move outside.
        const auto parent = parentPath(item.url);
        const auto now = readStorageStamp(item.url);
        if (parent && isLinkFreePath(*parent) && now && !(*now == item.stamp))
            throw StorageError(StorageError::Kind::changed, item.url);
        throw unsafe();
    }
    std::optional<StorageSafetyContext> loaded;
    auto safety = [&]() -> const StorageSafetyContext& {
        if (context)
            return *context;
        if (!loaded)
            loaded = loadStorageSafetyContext(xdg::homeDir().string());
        return *loaded;
    };
    if (item.explorerItem || item.explorerFolder) {
        if (protectedLocationReason(item.url, item.stamp.isDirectory(), safety()))
            throw unsafe();
        if (item.explorerFolder) {
            if (!item.stamp.isDirectory())
                throw unsafe();
            for (const auto& [path, stamp] : item.descendants) {
                if (!(stamp.isRegular() || stamp.isDirectory() || stamp.isSymlink()))
                    throw unsafe();
            }
        }
    }
    if (item.kind == StorageKind::application) {
        // Only an AppImage is ever removed as an application.
        if (!isAppImage(item.url))
            throw unsafe();
        auto bundle = openApplicationBundle(item.url, safety().home);
        if (!bundle || applicationProtectedReason(*bundle, OwnApplicationId))
            throw unsafe();
    }
    if (!matchesMeasurement(item, cancelled))
        throw StorageError(StorageError::Kind::changed, item.url);
}

std::vector<StorageItem> selectedStorageItems(const std::vector<StorageItem>& items, const std::set<std::string>& selected)
{
    std::vector<StorageItem> out;
    for (const auto& item : items) {
        if (!item.complete || item.blockedReason)
            continue;
        if (selected.count(item.url)) {
            out.push_back(item);
            continue;
        }
        if (item.kind == StorageKind::application)
            continue;
        for (const auto& path : selected) {
            auto found = item.descendants.find(path);
            if (found == item.descendants.end())
                continue;
            const StorageStamp& stamp = found->second;
            if (stamp.isSymlink() || !(stamp.isDirectory() || stamp.isRegular()))
                continue;
            StorageItem sub;
            uint64_t bytes = stamp.isRegular() ? sizeOf(stamp) : 0;
            // Entries below a path sort right after it: "path/" … "path0".
            const std::string prefix = normalizedPath(path) == "/" ? "/" : path + "/";
            for (auto it = item.descendants.lower_bound(prefix); it != item.descendants.end(); ++it) {
                if (it->first.compare(0, prefix.size(), prefix) != 0)
                    break;
                sub.descendants.emplace_hint(sub.descendants.end(), it->first, it->second);
                if (!stamp.isRegular() && it->second.isRegular())
                    bytes += sizeOf(it->second);
            }
            sub.url = path;
            sub.kind = item.kind;
            sub.bytes = bytes;
            sub.modified = stamp.modified;
            sub.stamp = stamp;
            sub.complete = true;
            sub.ownerAppPath = item.ownerAppPath;
            sub.allowedRoot = item.allowedRoot;
            sub.ownerBundleID = item.ownerBundleID;
            sub.syncServices = item.syncServices;
            out.push_back(std::move(sub));
        }
    }
    return outermostStorageItems(out);
}

} // namespace tarnel
