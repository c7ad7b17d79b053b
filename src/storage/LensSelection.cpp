/*
 * Decides whether a scanned path may be selected and builds the storage item for it. The blocking
 * check goes through its rules in order and returns the first reason that applies; an empty result
 * means selectable. Building an item runs that same check first, then walks the folder's
 * descendants and gives up if one of them is unsuitable. Cloud snapshots take a short branch in
 * both methods, based on the entry's remote id.
 */
#include "storage/SpaceLensSnapshot.h"

#include "storage/StoragePaths.h"
#include "storage/StorageSafety.h"

#include <algorithm>
#include <set>

namespace tarnel {
namespace {

std::string serviceDisplayName(const std::string& service)
{
    if (service == "dropbox")
        return "Dropbox";
    if (service == "googleDrive")
        return "Google Drive";
    if (service == "oneDrive")
        return "OneDrive";
    if (service == "box")
        return "Box";
    // A service without a display name here is shown by its identifier.
    return service;
}

const SpaceLensSnapshot::ProtectedLocationRule& systemRule()
{
    // Built on the first call and shared afterwards; the language makes this initialization
    // thread-safe.
    static const SpaceLensSnapshot::ProtectedLocationRule rule = lexicalProtectedLocationRule();
    return rule;
}

} // namespace

std::optional<std::string> SpaceLensSnapshot::selectionBlockedReason(const std::string& path, const std::string& home,
    const ProtectedLocationRule& protectedLocation) const
{
    const SpaceLensNode* n = tree.empty() ? nullptr : tree.node(path);
    if (!n || !isSameOrInside(path, root))
        return "Scan this location first.";
    if (normalizedPath(path) == normalizedPath(root))
        return "The scanned root stays in place. Select a folder inside it.";
    // For a cloud listing, a remote id is all that is required; the local rules below don't apply.
    if (cloud) {
        if (!cloudExtras.remoteID(tree.find(path)))
            return "This grouping isn't a folder in " + serviceDisplayName(cloud->service) + ".";
        return std::nullopt;
    }
    const bool folder = n->isDirectory();
    // An empty rule from the caller falls back to the shared lexical one.
    const ProtectedLocationRule& rule = protectedLocation ? protectedLocation : systemRule();
    if (auto reason = rule(path, folder, home))
        return reason;
    if (n->has(SpaceLensNode::Package))
        return "Packages stay together for inspection; manage apps in Applications.";
    if (rootInsidePackage)
        return "Package contents are inspection only.";
    // The folders above, up to the scanned root, by their ids: a folder thousands deep would
    // otherwise cost a text walk of its whole path for each of them, on every row shown.
    const PathPool& paths = tree.paths();
    const PathId rootId = tree.find(root);
    bool insidePackage = false;
    if (const PathId id = tree.find(path); rootId != NoPath && id != NoPath) {
        // Starts at the parent, since the item's own Package flag was tested above. The root is
        // tested too, because the stop comes after the check.
        for (PathId up = paths.parent(id); up != NoPath && up != PathPool::RelativeBase; up = paths.parent(up)) {
            const SpaceLensNode* above = tree.node(up);
            // The name test also catches a package folder that has no node or lacks the flag.
            if ((above && above->has(SpaceLensNode::Package)) || isPackageName(paths.name(up))) {
                insidePackage = true;
                break;
            }
            if (up == rootId || up == PathPool::Root)
                break;
        }
    } else {
        // Used when the root or the path has no id: the same climb, done on path text.
        for (auto up = parentPath(path); up && isSameOrInside(*up, root); up = parentPath(*up)) {
            const SpaceLensNode* above = tree.node(*up);
            const size_t slash = up->rfind('/');
            if ((above && above->has(SpaceLensNode::Package))
                || isPackageName(std::string_view(*up).substr(slash + 1))) {
                insidePackage = true;
                break;
            }
            if (normalizedPath(*up) == normalizedPath(root))
                break;
        }
    }
    if (insidePackage)
        return "Package contents are inspection only.";
    // Has to come before the general inspection-only test, which would also match and hide this
    // more exact reason. Files on another volume fall through to the general one.
    if (n->has(SpaceLensNode::InspectionOnly) && n->stamp.isRegular() && !n->has(SpaceLensNode::OtherVolume))
        return "Online-only: it isn't downloaded, so removing it frees no space on this computer.";
    // A symlink selected on its own is refused here, although links inside a selected folder are
    // accepted.
    if (n->has(SpaceLensNode::InspectionOnly) || (!n->stamp.isRegular() && !folder))
        return "This location is inspection only.";
    if (!n->has(SpaceLensNode::Complete))
        return "Some contents are unavailable. Scan again before selecting this folder.";
    // Without hidden items in the scan, the tree can't show everything that selecting the whole
    // folder would take in.
    if (folder && !includesHidden)
        return "Include hidden items and rescan before selecting a whole folder.";
    if (folder && !n->has(SpaceLensNode::WholeSelectable))
        return "This folder contains excluded, unavailable, or managed contents. Select individual items instead.";
    return std::nullopt;
}

std::optional<StorageItem> SpaceLensSnapshot::storageItem(const std::string& path, const std::string& home,
    const ProtectedLocationRule& protectedLocation) const
{
    // Using the same check keeps an item from being built for a path that is shown as blocked.
    if (selectionBlockedReason(path, home, protectedLocation))
        return std::nullopt;
    const PathId id = tree.find(path);
    const SpaceLensNode* n = tree.node(id);
    if (!n)
        return std::nullopt;
    StorageItem item;
    if (cloud) {
        if (const auto remoteID = cloudExtras.remoteID(id)) {
            item.syncServices = { serviceDisplayName(cloud->service) };
            item.cloudRemote = CloudRemoteRef { cloud->service, cloud->accountID, std::string(*remoteID), n->isDirectory() };
        }
    } else {
        // A set, so a service found on many descendants is listed once and in sorted order.
        std::set<std::string> names;
        if (auto s = n->syncService())
            names.insert(*s);
        if (n->isDirectory()) {
            std::vector<PathId> work = tree.childPaths(id);
            while (!work.empty()) {
                const PathId p = work.back();
                work.pop_back();
                const SpaceLensNode* c = tree.node(p);
                // One incomplete or package descendant rejects the whole folder; no partial item
                // is returned.
                if (!c || !c->has(SpaceLensNode::Complete) || c->has(SpaceLensNode::Package))
                    return std::nullopt;
                const bool link = c->stamp.isSymlink();
                // Links are let through even when inspection only, in line with the rule
                // refreshFolderFlags uses for whole folders.
                if ((!link && c->has(SpaceLensNode::InspectionOnly))
                    || !(c->stamp.isRegular() || c->isDirectory() || link))
                    return std::nullopt;
                // Each descendant's scan-time stamp is kept under its full path, so the item
                // records exactly which contents were seen.
                item.descendants[tree.path(p)] = c->stamp;
                if (auto s = c->syncService())
                    names.insert(*s);
                if (c->isDirectory()) {
                    const auto kids = tree.childPaths(p);
                    work.insert(work.end(), kids.begin(), kids.end());
                }
            }
        }
        item.explorerItem = true;
        item.explorerFolder = n->isDirectory();
        item.syncServices.assign(names.begin(), names.end());
    }
    item.url = path;
    item.kind = StorageKind::file;
    item.bytes = n->bytes;
    item.modified = n->stamp.modified;
    item.stamp = n->stamp;
    item.complete = true;
    item.allowedRoot = root;
    return item;
}

} // namespace tarnel
