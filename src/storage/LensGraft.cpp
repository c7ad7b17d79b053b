/*
 * Replaces one folder's subtree in a snapshot with the result of a newer scan of that folder. The
 * old descendants are removed, the part's nodes and child lists are copied in under this tree's
 * ids, and the size difference is carried up to the root. Path order, coverage and issues are then
 * patched for the same range. Folder flags are rebuilt last, from the nearest parent upward,
 * because each folder's flags depend on those of its children.
 */
#include "storage/SpaceLensSnapshot.h"

#include "storage/StoragePaths.h"

#include <algorithm>
#include <unordered_set>

namespace tarnel {

void SpaceLensSnapshot::refreshFolderFlags(PathId folder)
{
    SpaceLensNode* node = tree.node(folder);
    if (!node)
        return;
    // Complete needs the folder itself to be readable and each child present in the tree to be
    // complete; a childless readable folder is therefore complete.
    bool complete = node->has(SpaceLensNode::Readable);
    bool whole = !node->has(SpaceLensNode::ContainsExcluded);
    if (const auto* list = tree.children(folder)) {
        for (PathId id : *list) {
            const SpaceLensNode* kid = tree.node(id);
            if (!kid)
                continue;
            if (!kid->has(SpaceLensNode::Complete))
                complete = false;
            // Symlinks pass even when they are inspection only; other children must be ordinary
            // files or folders that are not.
            const bool kindOk = kid->stamp.isSymlink()
                || (!kid->has(SpaceLensNode::InspectionOnly) && (kid->isDirectory() || kid->stamp.isRegular()));
            if (!kid->has(SpaceLensNode::Complete) || !kid->has(SpaceLensNode::WholeSelectable)
                || kid->has(SpaceLensNode::Package) || !kindOk)
                whole = false;
        }
    }
    node = tree.node(folder);
    node->bits = uint16_t((node->bits & ~(SpaceLensNode::Complete | SpaceLensNode::WholeSelectable))
        | (complete ? SpaceLensNode::Complete : 0) | (whole ? SpaceLensNode::WholeSelectable : 0));
}

// Returns false before changing anything when the part's root is this root, lies outside it, or
// isn't a known folder here.
bool SpaceLensSnapshot::graft(const SpaceLensSnapshot& part)
{
    const std::string& r = part.root;
    if (r == root || !isSameOrInside(r, root))
        return false;
    const PathId rId = tree.find(r);
    const SpaceLensNode* old = tree.node(rId);
    if (!old || !old->isDirectory())
        return false;
    const SpaceLensNode* fresh = part.tree.node(r);
    if (!fresh)
        return false;
    // Both sizes are read up front, since the folder's node is overwritten below and the
    // difference is needed afterwards.
    const uint64_t oldBytes = old->bytes;
    const uint64_t newBytes = fresh->bytes;

    std::unordered_set<PathId> removed;
    std::vector<PathId> work = tree.childPaths(rId);
    while (!work.empty()) {
        const PathId p = work.back();
        work.pop_back();
        // An id already seen is skipped, so a repeated child can't be walked twice. The folder's
        // own id is not put in the set by this walk's start; its node stays to be replaced.
        if (!removed.insert(p).second)
            continue;
        if (const auto* list = tree.children(p))
            work.insert(work.end(), list->begin(), list->end());
    }
    // Erasing waits until the walk is over, because the walk finds its way through the child
    // lists.
    for (PathId p : removed) {
        tree.eraseNode(p);
        tree.eraseChildren(p);
    }
    tree.eraseChildren(rId);

    // The part has its own path table: every id is mapped through its text.
    std::vector<PathId> mapped(part.tree.paths().size(), NoPath);
    auto map = [&](PathId partId) {
        if (mapped[partId] == NoPath)
            mapped[partId] = tree.intern(part.tree.path(partId));
        return mapped[partId];
    };
    // The part's root text maps to the folder's existing id, so its node is replaced here too.
    part.tree.forEachNode([&](PathId id, const SpaceLensNode& n) { tree.setNode(map(id), n); });
    for (const auto& [folder, list] : part.tree.childLists()) {
        std::vector<PathId> kids;
        kids.reserve(list.size());
        for (PathId k : list)
            kids.push_back(map(k));
        tree.childrenFor(map(folder)) = std::move(kids);
    }

    std::optional<std::string> p = parentPath(r);
    while (p) {
        SpaceLensNode* n = tree.node(*p);
        if (!n)
            break;
        // Sizes are unsigned, so growth and shrinkage are handled apart. Going from 100 to 70
        // takes 30 off each ancestor, stopping at zero.
        if (newBytes >= oldBytes)
            n->bytes += newBytes - oldBytes;
        else
            n->bytes -= std::min(oldBytes - newBytes, n->bytes);
        if (*p == root || *p == "/")
            break;
        p = parentPath(*p);
    }

    // Old entries leave before the new ones go in; otherwise a path present in both scans would be
    // listed twice.
    if (!removed.empty()) {
        orderedPaths.erase(std::remove_if(orderedPaths.begin(), orderedPaths.end(),
                               [&](PathId id) { return removed.count(id) != 0; }),
            orderedPaths.end());
    }
    std::vector<PathId> newPaths;
    for (PathId id : part.orderedPaths) {
        const PathId m = map(id);
        // The folder keeps the slot it already has in the order.
        if (m != rId)
            newPaths.push_back(m);
    }
    const std::string bound = r + "/";
    // The search relies on the list being ordered by path text. For /a/b the bound is "/a/b/", so
    // /a/b-x stays before the inserted block and /a/b0 after it.
    auto at = std::partition_point(orderedPaths.begin(), orderedPaths.end(),
        [&](PathId id) { return tree.path(id) < bound; });
    orderedPaths.insert(at, newPaths.begin(), newPaths.end());

    coverage.removeWithin(r);
    coverage.merge(part.coverage);
    unreadableCount = coverage.unreadableCount();
    hasExclusions = coverage.hasExcluded();

    // Issues are plain text, so old ones are recognised by the folder's path followed by a slash,
    // a space or the end of the text. An issue naming /a/bc doesn't match /a/b.
    issues.erase(std::remove_if(issues.begin(), issues.end(),
                     [&](const std::string& issue) {
                         return issue.find(r + "/") != std::string::npos || issue.find(r + " ") != std::string::npos
                             || (issue.size() >= r.size() && issue.compare(issue.size() - r.size(), r.size(), r) == 0);
                     }),
        issues.end());
    issues.insert(issues.end(), part.issues.begin(), part.issues.end());

    std::optional<std::string> up = parentPath(r);
    while (up) {
        refreshFolderFlags(tree.find(*up));
        if (*up == root || *up == "/")
            break;
        up = parentPath(*up);
    }
    recountAllocations();
    treeRevision += 1;
    return true;
}

} // namespace tarnel
