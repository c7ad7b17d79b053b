/*
 * Settles folder flags and byte totals once the tree's nodes exist. One pass starts at each marked
 * path and climbs to the root, lowering flags; the other visits children before parents and adds
 * each node into its folder. Both change nodes in place and throw StorageCancelled part-way, so a
 * cancelled tree is left half updated.
 */
#include "storage/LensScanDriver.h"

#include "storage/StorageError.h"
#include "storage/StoragePaths.h"

namespace tarnel {

void markIncompleteFolders(LensTree& tree, const std::vector<std::string>& marked, const std::string& root,
    const std::function<bool()>& cancelled)
{
    const std::string normalRoot = normalizedPath(root);
    for (const std::string& p : marked) {
        if (cancelled && cancelled())
            throw StorageCancelled();
        if (auto* n = tree.node(p))
            n->bits &= uint16_t(~SpaceLensNode::Readable);
        // The climb starts at the marked path itself. With root /r and /r/a/b marked, b loses
        // Readable and Complete, while /r/a and /r lose just Complete.
        std::optional<std::string> u = p;
        while (u) {
            const std::string normal = normalizedPath(*u);
            if (!isSameOrInside(normal, normalRoot))
                break;
            if (auto* n = tree.node(*u))
                n->bits &= uint16_t(~SpaceLensNode::Complete);
            if (normal == normalRoot)
                break;
            u = parentPath(normal);
        }
    }
}

void sumFolderSizes(LensTree& tree, const std::string& root, const std::function<bool()>& cancelled)
{
    const PathId rootId = tree.find(root);
    size_t processed = 0;
    // Children come first, so a folder's bytes and flags are final by the time it is added to its
    // own parent.
    tree.forEachNodeChildrenFirst([&](PathId id, SpaceLensNode& child) {
        // The predicate is asked at the first node and then once per 1024 nodes, which keeps its
        // cost out of the loop.
        if (processed++ % 1024 == 0 && cancelled && cancelled())
            throw StorageCancelled();
        if (id == rootId || id == PathPool::Root)
            return;
        const PathId parent = tree.paths().parent(id);
        if (parent == PathPool::RelativeBase)
            return;
        SpaceLensNode* folder = tree.node(parent);
        if (!folder)
            return;
        folder->bytes += child.bytes;
        if (!child.keepsParentWhole())
            folder->bits &= uint16_t(~SpaceLensNode::WholeSelectable);
    });
}

std::optional<std::string> unstableFoldersIssue(size_t count)
{
    if (count == 0)
        return std::nullopt;
    if (count == 1)
        return std::string("1 folder changed while it was being scanned; its totals are marked ≥.");
    return std::to_string(count) + " folders changed while they were being scanned; their totals are marked ≥.";
}

} // namespace tarnel
