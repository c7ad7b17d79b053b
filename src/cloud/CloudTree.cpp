#include "cloud/CloudTree.h"

#include "cloud/CloudJSON.h"
#include "storage/SyncServiceTable.h"

#include <unicode/unistr.h>

#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace tarnel {

namespace {

constexpr uint16_t CloudNodeBits = SpaceLensNode::Complete | SpaceLensNode::WholeSelectable | SpaceLensNode::Readable;

// Lower case for the per-folder uniqueness check; ASCII without ICU's cost.
std::string lowerCased(const std::string& text)
{
    bool ascii = true;
    for (unsigned char c : text)
        ascii = ascii && c < 0x80;
    if (ascii) {
        std::string out = text;
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return out;
    }
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower().toUTF8String(out);
    return out;
}

// The first of name, "name (2)", "name (3)", … not yet taken in the folder.
std::string uniqueName(const std::string& base, std::unordered_set<std::string>& taken)
{
    std::string lower = lowerCased(base);
    if (taken.insert(lower).second)
        return base;
    for (uint64_t n = 2;; ++n) {
        std::string candidate = base + " (" + std::to_string(n) + ")";
        if (taken.insert(lowerCased(candidate)).second)
            return candidate;
    }
}

// One folder being filled: its entries in listing order and the names taken.
struct CloudFolderFrame {
    PathId id;
    const std::vector<size_t>* members;
    size_t next = 0;
    std::unordered_set<std::string> taken;
};

} // namespace

uint64_t fnv1a64(uint64_t seed, std::string_view text)
{
    uint64_t value = seed;
    for (unsigned char c : text) {
        value ^= c;
        value *= 0x100000001b3ull;
    }
    return value;
}

std::string cloudComponent(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '/')
            out += "\u2215";
        else if (c != '\0')
            out += c;
    }
    if (out.empty() || out == "." || out == "..")
        out.insert(0, "_");
    return out;
}

std::string cloudLensPath(const CloudAccount& account)
{
    return std::string(CloudLensPrefix) + rawValue(account.service) + "/"
        + cloudComponent(account.accountID.empty() ? account.name : account.accountID);
}

StorageStamp cloudStamp(const CloudEntry* entry, bool folder, std::string_view key)
{
    StorageStamp stamp;
    stamp.inode = fnv1a64(FnvOffsetBasis, entry ? std::string_view(entry->remoteID) : key);
    stamp.size = entry ? int64_t(std::min<uint64_t>(entry->size, INT64_MAX)) : 0;
    if (entry && entry->modified && std::isfinite(*entry->modified)
        && std::fabs(*entry->modified) < 9.0e18)
        stamp.modified = stamp.changed = int64_t(std::trunc(*entry->modified));
    stamp.mode = folder ? 0x41ED : 0x81A4;
    return stamp;
}

SpaceLensSnapshot buildCloudTree(const CloudAccount& account, const std::string& rootID,
    const std::vector<CloudEntry>& entries, double date)
{
    SpaceLensSnapshot snapshot;
    snapshot.id = newUuidText();
    const std::string rootPath = cloudLensPath(account);
    snapshot.root = rootPath;
    snapshot.includesHidden = true;
    snapshot.date = date;
    snapshot.cloud = CloudSource { rawValue(account.service), account.accountID, account.name };
    LensTree& tree = snapshot.tree;
    tree.reserve(entries.size() + 8);

    std::unordered_map<std::string, std::vector<size_t>> byParent;
    std::unordered_set<std::string> listed;
    byParent.reserve(entries.size() / 4 + 1);
    listed.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        byParent[entries[i].parentID.value_or(std::string())].push_back(i);
        listed.insert(entries[i].id);
    }
    auto isOrphanCandidate = [&](const CloudEntry& entry) {
        const std::string parent = entry.parentID.value_or(std::string());
        return (!entry.parentID || !listed.count(parent)) && !(entry.parentID && parent == rootID);
    };
    bool orphansLikely = false;
    for (const auto& entry : entries)
        if (isOrphanCandidate(entry)) {
            orphansLikely = true;
            break;
        }

    const uint8_t syncIndex = [&] {
        std::lock_guard lock(syncServiceLock());
        return syncServiceIndex(displayName(account.service));
    }();

    SpaceLensNode rootNode;
    rootNode.stamp = cloudStamp(nullptr, true, rootPath);
    rootNode.bits = CloudNodeBits;
    const PathId rootId = tree.setNode(rootPath, rootNode);

    std::unordered_set<std::string> placed;
    placed.reserve(entries.size());

    // Places the members of a folder, each folder's contents right after it
    // (depth first, as deep as the account's folders, on a stack of our own).
    auto placeUnder = [&](PathId folderId, const std::vector<size_t>& members, std::unordered_set<std::string> taken) {
        std::vector<CloudFolderFrame> stack;
        stack.push_back({ folderId, &members, 0, std::move(taken) });
        while (!stack.empty()) {
            CloudFolderFrame& frame = stack.back();
            if (frame.next >= frame.members->size()) {
                stack.pop_back();
                continue;
            }
            const CloudEntry& entry = entries[(*frame.members)[frame.next++]];
            if (!placed.insert(entry.id).second)
                continue;
            const std::string name = uniqueName(cloudComponent(entry.name), frame.taken);
            SpaceLensNode node;
            node.stamp = cloudStamp(&entry, entry.isFolder, {});
            node.bits = CloudNodeBits;
            node.syncIndex = syncIndex;
            if (!entry.isFolder) {
                node.bytes = entry.size;
                node.hasPacked = true;
                // The accounting counts a file once by (device, inode): the stamp's
                // inode is the same hash of the remote id a file id would carry.
                node.packed.total = entry.quotaBytes.value_or(entry.size);
            }
            const PathId id = tree.paths().internChild(frame.id, name);
            tree.setNode(id, node);
            tree.childrenFor(frame.id).push_back(id);
            snapshot.cloudExtras[id] = std::make_shared<CloudNodeExtra>(CloudNodeExtra { entry.remoteID, httpsOnly(entry.webURL) });
            if (entry.isFolder) {
                const auto children = byParent.find(entry.id);
                if (children != byParent.end())
                    stack.push_back({ id, &children->second, 0, {} });
            }
        }
    };

    std::unordered_set<std::string> rootNames;
    // The group's name is taken first when there will be a group, so that no
    // entry at the top can share its path.
    if (orphansLikely)
        rootNames.insert(lowerCased(std::string(CloudOrphansName)));
    if (const auto top = byParent.find(rootID); top != byParent.end())
        placeUnder(rootId, top->second, std::move(rootNames));

    std::vector<size_t> orphans;
    for (size_t i = 0; i < entries.size(); ++i)
        if (isOrphanCandidate(entries[i]) && !placed.count(entries[i].id))
            orphans.push_back(i);
    if (!orphans.empty()) {
        SpaceLensNode group = rootNode;
        group.syncIndex = syncIndex;
        const PathId groupId = tree.paths().internChild(rootId, CloudOrphansName);
        tree.setNode(groupId, group);
        tree.childrenFor(rootId).push_back(groupId);
        placeUnder(groupId, orphans, {});
    }

    // Children are interned after their folder, so descending ids sum bottom-up.
    tree.forEachNodeChildrenFirst([&](PathId id, SpaceLensNode& node) {
        if (id == rootId)
            return;
        if (SpaceLensNode* parent = tree.node(tree.paths().parent(id)))
            parent->bytes += node.bytes;
    });
    snapshot.orderedPaths = tree.sortedNodePaths();
    accountAllocations(snapshot.orderedPaths, snapshot);

    if (account.quotaTotal && *account.quotaTotal > 0) {
        const uint64_t total = *account.quotaTotal;
        const uint64_t used = std::min(account.quotaUsed.value_or(0), total);
        snapshot.diskUsage = LensDiskUsage { total, total - used, total - used, std::nullopt, false };
        snapshot.scannedUse = used;
    }
    return snapshot;
}

} // namespace tarnel
