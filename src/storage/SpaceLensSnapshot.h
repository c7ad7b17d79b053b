#pragma once

#include "storage/CloudNodeExtras.h"
#include "storage/LensDiskFacts.h"
#include "storage/LensScanCoverage.h"
#include "storage/LensTree.h"
#include "storage/StorageItem.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnel {

enum class LensSizeBasis { allocated, logical };

struct CloudSource {
    std::string service; // "dropbox", "googleDrive", "oneDrive", "box"
    std::string accountID;
    std::string accountName;
    bool operator==(const CloudSource&) const = default;
};

// One space-lens measurement of a folder tree: nodes keyed by interned path, the
// child lists, what could not be read, and the disk's figures at scan time.
struct SpaceLensSnapshot {
    std::string id; // UUID text
    int64_t treeRevision = 0;
    int64_t capacityRevision = 0;
    std::string root; // the scanned folder's path
    LensTree tree;    // `nodes` and `children`
    std::vector<PathId> orderedPaths; // every node path once, ascending text order
    bool rootInsidePackage = false;
    uint64_t trashedBytes = 0;
    std::optional<uint64_t> scannedUse;
    bool scannedAsAdministrator = false;
    bool isPreview = false;
    std::optional<CloudSource> cloud;
    std::vector<std::string> issues;
    double date = 0; // seconds since 1970
    // When the walk that made it began (seconds since 1970), or 0 when not known: what
    // changed from then on may not be in it.
    double walkStarted = 0;
    bool includesHidden = false;
    std::optional<LensDiskUsage> diskUsage;
    std::optional<LensDiskIdentity> diskIdentity;
    std::optional<double> diskCheckedAt;
    bool diskUsageNeedsRefresh = false;
    bool reportedUseChanged = false;
    bool accountingStale = false;
    LensScanCoverage coverage;
    std::vector<LensSnapshotVolume> snapshotVolumes;
    int unreadableCount = 0;
    bool hasExclusions = false;
    int sharedFileCount = 0;
    int allocationFallbackCount = 0;
    CloudNodeExtras cloudExtras;

    const SpaceLensNode* node(std::string_view path) const { return tree.node(path); }
    SpaceLensNode* node(std::string_view path) { return tree.node(path); }
    const SpaceLensNode* rootNode() const { return tree.node(root); }
    std::vector<std::string> orderedPathTexts() const;

    // Operations after the scan.
    void removeNodes(const std::set<std::string>& paths, bool movedToTrash);
    void applyDiskObservation(const LensDiskObservation& observation);
    void recountAllocations();
    bool graft(const SpaceLensSnapshot& part);
    void refreshFolderFlags(PathId folder);

    // Queries.
    std::vector<std::pair<PathId, const SpaceLensNode*>> sortedChildren(std::string_view path, LensSizeBasis basis) const;
    // Why the path may not be collected for removal, or none. protectedLocation is
    // the removal-safety rule for protected places (path, is a folder, home); when
    // none is given, the location rules that need no reading (system folders,
    // homes, managed and personal folders, keys).
    using ProtectedLocationRule =
        std::function<std::optional<std::string>(const std::string& path, bool isFolder, const std::string& home)>;
    std::optional<std::string> selectionBlockedReason(const std::string& path, const std::string& home,
        const ProtectedLocationRule& protectedLocation = {}) const;
    std::optional<StorageItem> storageItem(const std::string& path, const std::string& home,
        const ProtectedLocationRule& protectedLocation = {}) const;
};

// A snapshot as the model hands it out: shared, and never changed once published.
using SharedLensSnapshot = std::shared_ptr<const SpaceLensSnapshot>;

// The part of a preview that a screen showing the contents of the `open` folders can show:
// those folders' contents and the folders on the way down to them. Nothing when that is the
// whole preview. While a scan's result is built, the shown preview need not hold what
// nothing on screen reaches.
std::optional<SpaceLensSnapshot> previewShownPart(const SpaceLensSnapshot& preview, const std::vector<std::string>& open);

uint64_t sizeOn(const SpaceLensNode& node, LensSizeBasis basis);
const char* rawValue(LensSizeBasis basis);

// How many nodes of each kind a tree holds.
struct LensNodeCounts {
    int64_t folders = 0;
    int64_t files = 0;  // regular files
    int64_t others = 0; // links, devices, sockets, ...
    bool operator==(const LensNodeCounts&) const = default;
};

// Shared-file accounting (hard links and clones counted once) over paths in text
// order; the cancel check runs every 1024 paths and throws StorageCancelled.
// sumFolders: the same bottom-up pass also sums the folders' sizes from zero and
// clears WholeSelectable above what keeps a folder from being taken whole (as
// sumFolderSizes does), saving a walk over every node.
void accountAllocations(const std::vector<PathId>& paths, SpaceLensSnapshot& snapshot,
    const std::function<bool()>& cancelled = {}, bool sumFolders = false);
// The same with the path order asked for only when it matters (hard links or
// clone families were met), so a caller can still be working it out meanwhile.
// rootId: the root's id when known, so the path lookup index is not read (it
// may still be being built). counts: when given, the same pass counts the
// tree's nodes by kind into it.
void accountAllocations(const std::function<const std::vector<PathId>&()>& paths, SpaceLensSnapshot& snapshot,
    const std::function<bool()>& cancelled = {}, bool sumFolders = false, PathId rootId = NoPath,
    LensNodeCounts* counts = nullptr);

// A new random UUID in its usual upper-case text form.
std::string newUuidText();

} // namespace tarnel
