/*
 * Keeps the sizes of a scanned tree up to date and hands them out, sorted or as a reduced copy.
 * accountAllocations is the centre: it settles size on disk from the files' packed facts, first in
 * a sweep from children to folders, then in path order for files whose blocks may be met again.
 * removeNodes edits the tree and orderedPaths, then has recountAllocations run that accounting
 * afresh. Ids belong to one tree, which is why previewShownPart interns its paths anew.
 */
#include "storage/SpaceLensSnapshot.h"

#include "storage/StorageError.h"
#include "storage/StoragePaths.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <unordered_map>
#include <unordered_set>

namespace tarnel {

uint64_t sizeOn(const SpaceLensNode& node, LensSizeBasis basis)
{
    return basis == LensSizeBasis::allocated ? node.allocatedBytes : node.bytes;
}

const char* rawValue(LensSizeBasis basis)
{
    return basis == LensSizeBasis::allocated ? "allocated" : "logical";
}

std::string newUuidText()
{
    std::random_device device;
    std::mt19937_64 engine((uint64_t(device()) << 32) ^ device());
    const uint64_t hi = engine(), lo = engine();
    uint8_t b[16];
    for (int i = 0; i < 8; ++i) {
        b[i] = uint8_t(hi >> (56 - 8 * i));
        b[8 + i] = uint8_t(lo >> (56 - 8 * i));
    }
    // Marks the value as a random UUID: the high half of byte 6 becomes 4 and the top two bits of
    // byte 8 become 10, so 0xAB turns into 0x4B and 0xFF into 0xBF. The other 122 bits stay as
    // drawn.
    b[6] = uint8_t((b[6] & 0x0F) | 0x40);
    b[8] = uint8_t((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
        b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

std::vector<std::string> SpaceLensSnapshot::orderedPathTexts() const
{
    std::vector<std::string> out;
    out.reserve(orderedPaths.size());
    for (PathId id : orderedPaths)
        out.push_back(tree.path(id));
    return out;
}

void SpaceLensSnapshot::removeNodes(const std::set<std::string>& paths, bool movedToTrash)
{
    const auto* rootBefore = rootNode();
    const uint64_t before = rootBefore ? rootBefore->allocatedBytes : 0;
    std::unordered_set<PathId> removed;

    for (const std::string& path : paths) {
        const PathId id = tree.find(path);
        const SpaceLensNode* found = tree.node(id);
        // Paths come in ascending order, so a folder precedes what lies in it: once "/a" is gone,
        // "/a/b" finds no node and its bytes are not taken off twice.
        if (!found)
            continue;
        // Copied, since the sizes and the kind are still needed after eraseNode has removed the
        // node.
        const SpaceLensNode gone = *found;
        tree.eraseNode(id);
        removed.insert(id);
        if (gone.isDirectory()) {
            std::vector<PathId> work = tree.childPaths(id);
            while (!work.empty()) {
                const PathId p = work.back();
                work.pop_back();
                if (const auto* list = tree.children(p))
                    work.insert(work.end(), list->begin(), list->end());
                tree.eraseNode(p);
                tree.eraseChildren(p);
                removed.insert(p);
            }
        }
        tree.eraseChildren(id);
        auto parent = parentPath(normalizedPath(path));
        if (!parent)
            continue;
        if (auto* list = tree.children(tree.find(*parent)))
            list->erase(std::remove(list->begin(), list->end(), id), list->end());
        std::optional<std::string> current = parent;
        while (current && isSameOrInside(*current, root)) {
            // The logical size is taken off on the way up and held at 0 rather than wrapping. Size
            // on disk can't be subtracted like this, as another link or clone may now have to
            // count the removed blocks.
            if (auto* n = tree.node(*current))
                n->bytes = n->bytes > gone.bytes ? n->bytes - gone.bytes : 0;
            if (normalizedPath(*current) == normalizedPath(root))
                break;
            current = parentPath(*current);
        }
    }
    // Must come before the recount: with the removed ids gone the length can match the node count
    // again, and recountAllocations keeps this order instead of sorting anew.
    if (!orderedPaths.empty() && !removed.empty()) {
        orderedPaths.erase(std::remove_if(orderedPaths.begin(), orderedPaths.end(),
                               [&](PathId id) { return removed.count(id) != 0; }),
            orderedPaths.end());
    }
    recountAllocations();
    const auto* rootAfter = rootNode();
    const uint64_t after = rootAfter ? rootAfter->allocatedBytes : 0;
    // What counts as trashed is the fall of the root's size on disk: removing one of two hard
    // links to a 4096-byte file adds 0, since the remaining link now counts the blocks.
    if (movedToTrash && before > after)
        trashedBytes += before - after;
    accountingStale = true;
    diskUsageNeedsRefresh = diskUsage.has_value();
    treeRevision += 1;
}

void SpaceLensSnapshot::applyDiskObservation(const LensDiskObservation& observation)
{
    std::optional<uint64_t> earlier = scannedUse;
    // Read before diskUsage is replaced further down. With neither figure there is nothing to
    // compare, and reportedUseChanged keeps its value.
    if (!earlier && diskUsage)
        earlier = diskUsage->reportedUse();
    if (earlier) {
        const uint64_t now = observation.usage.reportedUse();
        // One percent, but at least 256 MB; the two meet at 25.6 GB. From 100 GB the threshold is
        // 1 GB, so a move to 100.9 GB is no change and one to 101 GB is.
        const uint64_t threshold = *earlier < 25'600'000'000ull ? 256'000'000ull : *earlier / 100;
        const uint64_t difference = now > *earlier ? now - *earlier : *earlier - now;
        reportedUseChanged = difference >= threshold;
    }
    diskUsage = observation.usage;
    diskCheckedAt = observation.date;
    diskUsageNeedsRefresh = false;
    capacityRevision += 1;
}

void SpaceLensSnapshot::recountAllocations()
{
    // Only the lengths are compared, so code that replaces nodes without changing their number has
    // to clear orderedPaths itself.
    if (orderedPaths.size() != tree.nodeCount())
        orderedPaths = tree.sortedNodePaths();
    accountAllocations(orderedPaths, *this);
}

namespace {

int lowerByte(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// Names the way a file manager orders them: digit runs by value, letters without case.
bool naturalLess(std::string_view a, std::string_view b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const unsigned char ca = a[i], cb = b[j];
        if (std::isdigit(ca) && std::isdigit(cb)) {
            // Leading zeros are skipped and the digits are never converted, so a run of any length
            // works without overflow. The longer rest is the larger number: "file9" comes before
            // "file10" by 1 digit against 2, and "file010" is compared as 10 too.
            size_t ei = i, ej = j;
            while (ei < a.size() && a[ei] == '0')
                ++ei;
            while (ej < b.size() && b[ej] == '0')
                ++ej;
            size_t di = ei, dj = ej;
            while (di < a.size() && std::isdigit(static_cast<unsigned char>(a[di])))
                ++di;
            while (dj < b.size() && std::isdigit(static_cast<unsigned char>(b[dj])))
                ++dj;
            if (di - ei != dj - ej)
                return di - ei < dj - ej;
            const int c = a.substr(ei, di - ei).compare(b.substr(ej, dj - ej));
            if (c != 0)
                return c < 0;
            i = di;
            j = dj;
            continue;
        }
        if (lowerByte(ca) != lowerByte(cb))
            return lowerByte(ca) < lowerByte(cb);
        ++i;
        ++j;
    }
    // At least one remainder is 0 here, so the name that ended first comes first. Names equal up
    // to case or leading zeros fall back to raw bytes, which puts "a007" before "a7".
    if ((a.size() - i) != (b.size() - j))
        return a.size() - i < b.size() - j;
    return a < b;
}

} // namespace

// Largest first, equal sizes by name; a child id without a node is left out. The returned pointers
// lead into this snapshot's tree.
std::vector<std::pair<PathId, const SpaceLensNode*>> SpaceLensSnapshot::sortedChildren(std::string_view path,
    LensSizeBasis basis) const
{
    std::vector<std::pair<PathId, const SpaceLensNode*>> out;
    const auto* list = tree.children(tree.find(path));
    if (!list)
        return out;
    // Each size read once, not at every comparison: a folder may hold 100,000 children.
    struct Child {
        uint64_t size;
        PathId id;
        const SpaceLensNode* node;
    };
    std::vector<Child> children;
    children.reserve(list->size());
    for (PathId id : *list) {
        if (const auto* n = tree.node(id))
            children.push_back({ sizeOn(*n, basis), id, n });
    }
    std::stable_sort(children.begin(), children.end(), [&](const Child& x, const Child& y) {
        if (x.size != y.size)
            return x.size > y.size;
        return naturalLess(tree.paths().name(x.id), tree.paths().name(y.id));
    });
    out.reserve(children.size());
    for (const Child& child : children)
        out.emplace_back(child.id, child.node);
    return out;
}

namespace {

struct IdentityHash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& p) const
    {
        // Multiplying the first half keeps mirrored pairs apart: a plain xor would give (1, 2) and
        // (2, 1) the same 3.
        return std::hash<uint64_t> {}(p.first * 0x9E3779B97F4A7C15ull ^ p.second);
    }
};

} // namespace

void accountAllocations(const std::vector<PathId>& paths, SpaceLensSnapshot& snapshot,
    const std::function<bool()>& cancelled, bool sumFolders)
{
    // The return type has to be spelled out: without it the lambda would return a copy of the
    // vector, and the reference handed on by std::function would refer to a temporary that is
    // already gone.
    accountAllocations([&paths]() -> const std::vector<PathId>& { return paths; }, snapshot, cancelled, sumFolders);
}

void accountAllocations(const std::function<const std::vector<PathId>&()>& orderedPaths, SpaceLensSnapshot& snapshot,
    const std::function<bool()>& cancelled, bool sumFolders, PathId knownRoot, LensNodeCounts* counts)
{
    // A cancel throws in the middle of the sweep, when some folders are already reset, so the
    // snapshot has to be accounted again before its sizes are used. The second pass over the
    // ordered files does not poll.
    auto checkCancel = [&](size_t i) {
        if (cancelled && i % 1024 == 0 && cancelled())
            throw StorageCancelled();
    };
    snapshot.sharedFileCount = 0;
    snapshot.allocationFallbackCount = 0;
    // Each file's or clone family's first path, which counts its blocks.
    std::unordered_map<std::pair<uint64_t, uint64_t>, PathId, IdentityHash> links;
    std::unordered_map<std::pair<uint64_t, uint64_t>, PathId, IdentityHash> clones;
    int shared = 0, fallback = 0;
    LensNodeCounts kinds;
    LensTree& tree = snapshot.tree;
    const PathId rootId = knownRoot != NoPath ? knownRoot : tree.find(snapshot.root);

    // Whether a node's totals go on to its parent, and the parent they go to.
    auto upTo = [&](PathId id) -> SpaceLensNode* {
        // Both pool bases have NoPath as their parent, so they are turned away before that value
        // could be used to look up a node. The scan's root ends the climb even when it has parents
        // in the pool.
        if (id == rootId || id == PathPool::Root || id == PathPool::RelativeBase)
            return nullptr;
        const PathId parent = tree.paths().parent(id);
        return parent == PathPool::RelativeBase ? nullptr : tree.node(parent);
    };

    // One bottom-up sweep (children have higher ids than their folder) settles
    // every node, so each is read and written once: a node's children have been
    // settled before it, and the first of them to hand its totals up replaces
    // what the node held before, the others add to it (one bit per path tells
    // which). Files with one link and no clone family cannot meet their blocks
    // again, so their order does not matter; only the others are taken
    // afterwards in path order, as the first one counts in full, and their share
    // is then added up their folders.
    std::vector<bool> handedUp(tree.paths().size(), false);
    std::vector<PathId> ordered;
    size_t processed = 0;
    tree.forEachNodeChildrenFirst([&](PathId id, SpaceLensNode& node) {
        checkCancel(processed++);
        const bool fromChildren = handedUp[id];
        // Nothing was handed up, so this is a file or a folder without counted children, and its
        // old totals are dropped here. For other folders the first child has already done so.
        if (!fromChildren) {
            node.allocatedBytes = 0;
            if (sumFolders && node.isDirectory())
                node.bytes = 0;
        }
        node.bits &= uint16_t(~SpaceLensNode::SharedBlocks);
        if (node.isDirectory())
            ++kinds.folders;
        else if (node.stamp.isRegular())
            ++kinds.files;
        else
            ++kinds.others;
        if (node.hasPacked && !node.has(SpaceLensNode::InspectionOnly)) {
            const PackedAllocation& a = node.packed;
            if (a.flags & PackedAllocation::MayShareBlocks)
                ++shared;
            if (a.flags & PackedAllocation::Fallback)
                ++fallback;
            if ((a.flags & PackedAllocation::SingleLink) && a.cloneID() == UINT64_MAX)
                node.allocatedBytes += a.total;
            else
                ordered.push_back(id);
        }
        if (SpaceLensNode* parentNode = upTo(id)) {
            const PathId parent = tree.paths().parent(id);
            // A folder still holding 20000 from before, with two files of 4096 and 8192 on disk,
            // goes to 0, then 4096, then 12288.
            if (!handedUp[parent]) {
                handedUp[parent] = true;
                parentNode->allocatedBytes = 0;
                if (sumFolders && parentNode->isDirectory())
                    parentNode->bytes = 0;
            }
            parentNode->allocatedBytes += node.allocatedBytes;
            if (sumFolders) {
                parentNode->bytes += node.bytes;
                // This function only clears the bit, so it must have been set beforehand. A folder
                // that lost it fails keepsParentWhole in its turn, which carries the loss on
                // upwards.
                if (!node.keepsParentWhole())
                    parentNode->bits &= uint16_t(~SpaceLensNode::WholeSelectable);
            }
        }
    });
    if (!ordered.empty()) {
        // The order is asked for only now, so a tree without such files never needs it. Paths
        // missing from it keep the highest rank and come last.
        const std::vector<PathId>& paths = orderedPaths();
        std::vector<uint32_t> rank(tree.paths().size(), UINT32_MAX);
        for (size_t i = 0; i < paths.size(); ++i) {
            if (paths[i] < rank.size() && rank[paths[i]] == UINT32_MAX)
                rank[paths[i]] = uint32_t(i);
        }
        std::sort(ordered.begin(), ordered.end(), [&](PathId a, PathId b) { return rank[a] < rank[b]; });
    }
    auto depthOf = [&](PathId id) {
        size_t depth = 0;
        for (; upTo(id); id = tree.paths().parent(id))
            ++depth;
        return depth;
    };
    // The folders that hold `id` but not `first`, where its blocks were counted: their
    // size on disk leaves those blocks out, which their own bit says.
    auto markCountedElsewhere = [&](PathId id, PathId first) {
        auto parentOf = [&](PathId at) { return tree.paths().parent(at); };
        PathId a = id, b = first;
        // Both ends are brought to one depth and then climb together. With root /r, /r/a/x/f has
        // depth 3 and /r/b/g depth 2: the first moves to /r/a/x, then both climb two steps and
        // meet in /r, so /r/a/x and /r/a are marked and /r is not.
        size_t da = depthOf(a), db = depthOf(b);
        for (; da > db; --da)
            a = parentOf(a);
        for (; db > da; --db)
            b = parentOf(b);
        for (; a != b && da > 0; --da) {
            a = parentOf(a);
            b = parentOf(b);
        }
        const PathId common = a == b ? a : NoPath;
        for (PathId at = id; upTo(at);) {
            at = parentOf(at);
            if (at == common)
                break;
            if (SpaceLensNode* folder = tree.node(at))
                folder->bits |= SpaceLensNode::SharedBlocks;
        }
    };
    for (PathId id : ordered) {
        SpaceLensNode* node = tree.node(id);
        const PackedAllocation& a = node->packed;
        const uint64_t device = a.physicalDevice() != UINT32_MAX ? a.physicalDevice() : node->stamp.device;
        const uint64_t fileKey = a.fileID() != UINT64_MAX ? a.fileID() : node->stamp.inode;
        // A file with one link is here only for its clone family and needs no entry in links. For
        // the others a failed insert means that an earlier path has counted the file, and own
        // stays 0.
        const bool single = (a.flags & PackedAllocation::SingleLink) != 0;
        uint64_t own = 0;
        std::optional<PathId> countedAt;
        if (auto [first, fresh] = single ? std::pair { links.end(), true } : links.try_emplace({ device, fileKey }, id);
            !fresh) {
            if (a.total != 0) {
                node->bits |= SpaceLensNode::SharedBlocks;
                countedAt = first->second;
            }
        } else if (a.cloneID() == UINT64_MAX) {
            own = a.total;
        } else if (auto [family, firstOfFamily] = clones.try_emplace({ device, a.cloneID() }, id); firstOfFamily) {
            // The family's first file counts in full; a later one adds only what lies outside the
            // shared data, so total 12288 with data 8192 gives 4096.
            own = a.total;
        } else {
            // A damaged result file may carry data above total; never underflow.
            own = a.total > a.data() ? a.total - a.data() : 0;
            if (a.data() != 0) {
                node->bits |= SpaceLensNode::SharedBlocks;
                countedAt = family->second;
            }
        }
        if (countedAt)
            markCountedElsewhere(id, *countedAt);
        if (own == 0)
            continue;
        node->allocatedBytes += own;
        // The sweep handed totals up without these bytes, so they are added to each folder on the
        // way to the root.
        for (PathId up = id; SpaceLensNode* folder = upTo(up); up = tree.paths().parent(up))
            folder->allocatedBytes += own;
    }
    snapshot.sharedFileCount = shared;
    snapshot.allocationFallbackCount = fallback;
    if (counts)
        *counts = kinds;
}

std::optional<SpaceLensSnapshot> previewShownPart(const SpaceLensSnapshot& preview, const std::vector<std::string>& open)
{
    const LensTree& from = preview.tree;
    const PathId rootId = from.find(preview.root);
    if (rootId == NoPath || !from.hasNode(rootId))
        return std::nullopt;
    // The folders whose contents are kept: the open ones and every folder on the way down to one.
    std::unordered_set<PathId> listed;
    for (const std::string& path : open) {
        if (!isSameOrInside(path, preview.root))
            continue;
        // The climb stops at a folder already listed, since those above it are listed too: after
        // /r/a/b, the path /r/a/c adds only itself.
        for (PathId id = from.find(path); id != NoPath && listed.insert(id).second && id != rootId;)
            id = from.paths().parent(id);
    }

    // The nodes kept, from the root down, before anything is copied: when it is the whole
    // preview there is nothing to make.
    std::vector<PathId> kept { rootId };
    size_t nodes = 1;
    // Read by index, as kept grows during the loop. A folder that is not listed stays as an entry,
    // but its children are not followed.
    for (size_t i = 0; i < kept.size(); ++i) {
        const PathId id = kept[i];
        if (!listed.count(id))
            continue;
        if (const auto* list = from.children(id))
            for (PathId child : *list) {
                kept.push_back(child);
                nodes += from.hasNode(child) ? 1 : 0;
            }
    }
    if (nodes >= from.nodeCount())
        return std::nullopt;

    SpaceLensSnapshot out;
    out.id = preview.id;
    out.treeRevision = preview.treeRevision;
    out.capacityRevision = preview.capacityRevision;
    out.root = preview.root;
    out.rootInsidePackage = preview.rootInsidePackage;
    out.trashedBytes = preview.trashedBytes;
    out.scannedUse = preview.scannedUse;
    out.scannedAsAdministrator = preview.scannedAsAdministrator;
    out.isPreview = preview.isPreview;
    out.cloud = preview.cloud;
    out.issues = preview.issues;
    out.date = preview.date;
    out.includesHidden = preview.includesHidden;
    out.diskUsage = preview.diskUsage;
    out.diskIdentity = preview.diskIdentity;
    out.diskCheckedAt = preview.diskCheckedAt;
    out.diskUsageNeedsRefresh = preview.diskUsageNeedsRefresh;
    out.reportedUseChanged = preview.reportedUseChanged;
    out.accountingStale = preview.accountingStale;
    out.coverage = preview.coverage;
    out.snapshotVolumes = preview.snapshotVolumes;
    out.unreadableCount = preview.unreadableCount;
    out.hasExclusions = preview.hasExclusions;
    out.sharedFileCount = preview.sharedFileCount;
    out.allocationFallbackCount = preview.allocationFallbackCount;
    out.cloudExtras = preview.cloudExtras;

    LensTree& to = out.tree;
    to.reserve(kept.size() + 64);
    // copied[i] is the new id of kept[i]. The loop below visits the same lists under the same
    // tests as the one that built kept, so next runs in step with it; a change to either loop has
    // to be made in both.
    std::vector<PathId> copied(kept.size(), NoPath);
    copied[0] = to.intern(from.path(rootId));
    size_t next = 1;
    for (size_t i = 0; i < kept.size(); ++i) {
        const PathId id = kept[i];
        // Copied with its totals as they stand: a closed folder shows its full size though its
        // children are left out. Accounting this part again would set such a folder to 0.
        if (const SpaceLensNode* node = from.node(id))
            to.setNode(copied[i], *node);
        if (!listed.count(id))
            continue;
        if (const auto* list = from.children(id)) {
            std::vector<PathId>& children = to.childrenFor(copied[i]);
            children.reserve(list->size());
            for (PathId child : *list) {
                copied[next] = to.paths().internChild(copied[i], from.paths().name(child));
                children.push_back(copied[next++]);
            }
        }
    }
    return out;
}

} // namespace tarnel
