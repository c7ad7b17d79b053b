#include "cloud/CloudTree.h"

#include "projects/UrlText.h"
#include "storage/SyncServiceTable.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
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

// Texts of a listing by a number, each text kept as a view of the listing's own:
// open addressing over one array, as a map of a million ids made a node apiece.
class CloudTextIndex {
public:
    explicit CloudTextIndex(size_t count)
    {
        size_t slots = 16;
        while (slots < count * 2)
            slots <<= 1;
        m_slots.assign(slots, Empty);
    }

    // The number stored for text; `value` stored (and given back) when there is none.
    uint32_t findOrAdd(std::string_view text, uint32_t value)
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t h = std::hash<std::string_view> {}(text) & mask;; h = (h + 1) & mask) {
            if (m_slots[h] == Empty) {
                m_slots[h] = uint32_t(m_texts.size());
                m_texts.push_back(text);
                m_values.push_back(value);
                return value;
            }
            if (m_texts[m_slots[h]] == text)
                return m_values[m_slots[h]];
        }
    }

    std::optional<uint32_t> find(std::string_view text) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t h = std::hash<std::string_view> {}(text) & mask;; h = (h + 1) & mask) {
            if (m_slots[h] == Empty)
                return std::nullopt;
            if (m_texts[m_slots[h]] == text)
                return m_values[m_slots[h]];
        }
    }

    size_t size() const { return m_texts.size(); }
    std::string_view text(size_t n) const { return m_texts[n]; }

private:
    static constexpr uint32_t Empty = UINT32_MAX;
    std::vector<uint32_t> m_slots;
    std::vector<std::string_view> m_texts; // in the order first met
    std::vector<uint32_t> m_values;
};

// One folder being filled: its entries in listing order and the names taken.
struct CloudFolderFrame {
    PathId id;
    const uint32_t* next;
    const uint32_t* end;
    std::vector<PathId>* children; // made on the first child, as a folder without any has none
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

    // Listings run to millions of entries: ids and parents are looked up as views of
    // the entries' own texts, each entry's folder members are one span of a shared
    // array, and an entry is known by the index of the first entry with its id.
    const size_t count = entries.size();
    CloudTextIndex firstWithID(count);
    CloudTextIndex groupOf(count); // parent key → group
    std::vector<uint32_t> canonical(count), groupOfEntry(count);
    for (size_t i = 0; i < count; ++i) {
        const CloudEntry& entry = entries[i];
        canonical[i] = firstWithID.findOrAdd(entry.id, uint32_t(i));
        const std::string_view parent = entry.parentID ? std::string_view(*entry.parentID) : std::string_view();
        groupOfEntry[i] = groupOf.findOrAdd(parent, uint32_t(groupOf.size()));
    }
    // Members of each group in listing order.
    std::vector<uint32_t> groupStart(groupOf.size() + 1, 0), members(count);
    for (size_t i = 0; i < count; ++i)
        ++groupStart[groupOfEntry[i] + 1];
    for (size_t g = 1; g < groupStart.size(); ++g)
        groupStart[g] += groupStart[g - 1];
    {
        std::vector<uint32_t> fill(groupStart.begin(), groupStart.end() - 1);
        for (size_t i = 0; i < count; ++i)
            members[fill[groupOfEntry[i]]++] = uint32_t(i);
    }
    // A group whose parent is neither listed nor the root holds strays.
    std::vector<char> strayGroup(groupOf.size(), 0);
    for (size_t group = 0; group < groupOf.size(); ++group)
        strayGroup[group] = !firstWithID.find(groupOf.text(group)) && groupOf.text(group) != rootID;
    auto isOrphanCandidate = [&](size_t i) { return !entries[i].parentID || strayGroup[groupOfEntry[i]]; };
    bool orphansLikely = false;
    for (size_t i = 0; i < count && !orphansLikely; ++i)
        orphansLikely = isOrphanCandidate(i);

    const uint8_t syncIndex = [&] {
        std::lock_guard lock(syncServiceLock());
        return syncServiceIndex(displayName(account.service));
    }();

    SpaceLensNode rootNode;
    rootNode.stamp = cloudStamp(nullptr, true, rootPath);
    rootNode.bits = CloudNodeBits;
    const PathId rootId = tree.setNode(rootPath, rootNode);

    std::vector<char> placed(count, 0);
    size_t textBytes = 0;
    for (const CloudEntry& entry : entries)
        textBytes += entry.remoteID.size() + (entry.webURL ? entry.webURL->size() : 0);
    snapshot.cloudExtras.reserve(count + 8, textBytes);
    // Files by the inode their stamp carries, for the accounting below.
    std::vector<std::pair<uint64_t, PathId>> files;
    files.reserve(count);

    // Places the members of a folder, each folder's contents right after it
    // (depth first, as deep as the account's folders, on a stack of our own).
    // Names are unique per folder, so a child is never interned already: it is
    // appended and the lookup index is brought up to date once at the end.
    auto placeUnder = [&](PathId folderId, const uint32_t* from, const uint32_t* to, std::unordered_set<std::string> taken) {
        std::vector<CloudFolderFrame> stack;
        stack.push_back({ folderId, from, to, nullptr, std::move(taken) });
        while (!stack.empty()) {
            CloudFolderFrame& frame = stack.back();
            if (frame.next == frame.end) {
                stack.pop_back();
                continue;
            }
            const uint32_t index = *frame.next++;
            if (placed[canonical[index]])
                continue;
            placed[canonical[index]] = 1;
            const CloudEntry& entry = entries[index];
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
            const PathId id = tree.paths().appendUnindexed(frame.id, name);
            tree.setNode(id, node);
            if (!frame.children)
                frame.children = &tree.childrenFor(frame.id);
            frame.children->push_back(id);
            // Kept only when https (the text is kept as it stands when it is).
            const bool https = entry.webURL && safeLink(*entry.webURL, false);
            snapshot.cloudExtras.set(id, entry.remoteID,
                https ? std::optional<std::string_view>(*entry.webURL) : std::nullopt);
            if (!entry.isFolder)
                files.emplace_back(node.stamp.inode, id);
            if (entry.isFolder) {
                if (const auto children = groupOf.find(entry.id)) {
                    const uint32_t* begin = members.data() + groupStart[*children];
                    const uint32_t* end = members.data() + groupStart[*children + 1];
                    stack.push_back({ id, begin, end, nullptr, {} });
                }
            }
        }
    };

    std::unordered_set<std::string> rootNames;
    // The group's name is taken first when there will be a group, so that no
    // entry at the top can share its path.
    if (orphansLikely)
        rootNames.insert(lowerCased(std::string(CloudOrphansName)));
    if (const auto top = groupOf.find(rootID))
        placeUnder(rootId, members.data() + groupStart[*top], members.data() + groupStart[*top + 1],
            std::move(rootNames));

    std::vector<uint32_t> orphans;
    for (size_t i = 0; i < count; ++i)
        if (isOrphanCandidate(i) && !placed[canonical[i]])
            orphans.push_back(uint32_t(i));
    if (!orphans.empty()) {
        SpaceLensNode group = rootNode;
        group.syncIndex = syncIndex;
        const PathId groupId = tree.paths().internChild(rootId, CloudOrphansName);
        tree.setNode(groupId, group);
        tree.childrenFor(rootId).push_back(groupId);
        placeUnder(groupId, orphans.data(), orphans.data() + orphans.size(), {});
    }
    tree.paths().ensureIndexed();

    // A file whose inode no other file shares can meet no other's blocks: marked so,
    // the accounting adds it up in its one pass instead of keeping it for the ordered
    // pass with its identity set. Files that share one are left to that pass as before.
    std::sort(files.begin(), files.end());
    for (size_t i = 0; i < files.size();) {
        size_t j = i + 1;
        while (j < files.size() && files[j].first == files[i].first)
            ++j;
        if (j == i + 1)
            tree.node(files[i].second)->packed.flags |= PackedAllocation::SingleLink;
        i = j;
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
