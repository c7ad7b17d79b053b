#include "storage/LensBulkWalker.h"

#include "base/Clock.h"
#include "platform/DescriptorBudget.h"
#include "platform/DirectoryReader.h"
#include "platform/HugePages.h"
#include "storage/StorageError.h"
#include "storage/StoragePaths.h"
#include "storage/StorageStamp.h"
#include "storage/SyncServiceTable.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <malloc.h>
#include <climits>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace tarnel {
namespace {

using Kind = LensScanCoverage::Kind;

std::string lastComponent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool startsWithFolder(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return !path.empty() && path[0] == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// A preview's tables from the walk's ids, in one block sized before the walker's lock
// is taken: a node apiece would make tens of thousands of small allocations under
// that lock on every preview, and leave their holes among the walk's lasting data.
class PreviewIdTable {
public:
    explicit PreviewIdTable(size_t expected)
    {
        size_t slots = 64;
        while (slots < expected * 2)
            slots <<= 1;
        m_slots.assign(slots, Slot {});
    }

    // The value stored for key, or NoPath.
    PathId find(PathId key) const
    {
        for (size_t i = home(key);; i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i].key == key)
                return m_slots[i].value;
            if (m_slots[i].key == NoPath)
                return NoPath;
        }
    }

    // The value stored for key, made `initial` when the key is new.
    PathId& at(PathId key, PathId initial)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        size_t i = home(key);
        while (m_slots[i].key != key && m_slots[i].key != NoPath)
            i = (i + 1) & (m_slots.size() - 1);
        if (m_slots[i].key == NoPath) {
            m_slots[i] = { key, initial };
            ++m_count;
        }
        return m_slots[i].value;
    }

    template<typename F>
    void forEach(F&& f) const
    {
        for (const Slot& slot : m_slots)
            if (slot.key != NoPath)
                f(slot.key, slot.value);
    }

private:
    struct Slot {
        PathId key = NoPath;
        PathId value = NoPath;
    };

    size_t home(PathId key) const { return (uint64_t(key) * 0x9E3779B97F4A7C15ull >> 32) & (m_slots.size() - 1); }

    void grow()
    {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        m_count = 0;
        for (const Slot& slot : old)
            if (slot.key != NoPath)
                at(slot.key, slot.value);
    }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

} // namespace

PackedAllocation ownAllocation(const platform::EntryFacts& facts)
{
    // stx_blocks is the real allocation on Linux (sparse holes are not counted).
    // A folder's own blocks count too: on Linux they are disk space like any
    // other, and du counts them. The stamp's device and inode name the file, so
    // the packed identity fields stay "none"; reflink clones have no cheap source.
    // The data is the whole total, which the packed form holds without room of its own.
    PackedAllocation packed;
    packed.total = facts.blocks * 512;
    if (facts.links == 1 || S_ISDIR(facts.mode))
        packed.flags |= PackedAllocation::SingleLink;
    return packed;
}

LensBulkWalker::LensBulkWalker(Settings settings)
    : m_settings(std::move(settings))
    , m_previewID(newUuidText())
    , m_previewDate(wallClockSeconds())
{
    // For all walks together, as a background scan may run beside the shown one.
    m_openLimit = descriptorBudget(DescriptorHolder::lensFolders);
}

namespace {

DescriptorPool& openFolderPool()
{
    static DescriptorPool pool;
    return pool;
}

} // namespace

LensBulkWalker::~LensBulkWalker()
{
    closeOpenFolders();
}

void LensBulkWalker::closeOpenFolders()
{
    for (auto& [id, open] : m_openFolders) {
        platform::closeDescriptor(open.fd);
        if (open.pooled)
            openFolderPool().give();
    }
    m_openFolders.clear();
}

void LensBulkWalker::releaseOpenFolder(PathId id)
{
    auto it = m_openFolders.find(id);
    if (it != m_openFolders.end() && it->second.users == 0 && it->second.waiting <= 0 && id != m_rootId) {
        platform::closeDescriptor(it->second.fd);
        if (it->second.pooled)
            openFolderPool().give();
        m_openFolders.erase(it);
    }
}

void LensBulkWalker::reserve(size_t count)
{
    std::lock_guard lock(m_lock);
    // Room for the names only: the walk enters none in the path index, which is built
    // after it at the size the walk came to. An index made now for the expected count
    // (with its margin) would be written in full and could be twice as big.
    m_tree.paths().reserveNames(count);
}

void LensBulkWalker::seed(const SpaceLensNode& rootNode)
{
    std::lock_guard lock(m_lock);
    // The name tables grow under the workers' lock; room for a million names
    // up front (address space until used) spares copying them there.
    m_tree.paths().reserveNames(std::max<size_t>(m_tree.paths().size(), size_t(1) << 20));
    m_trimMark = m_tree.paths().memoryBytes();
    m_rootId = m_tree.setNode(m_settings.root, rootNode);
    if (rootNode.stamp.inode != 0)
        m_seenFolders.insert({ rootNode.stamp.device, rootNode.stamp.inode });
    m_queue.assign(1, { m_rootId });
    m_queued = 1;
}

std::unique_lock<std::mutex> LensBulkWalker::takeLock() const
{
    // The workers hold the lock for a few microseconds per folder: waiting that
    // long costs less than sleeping in the kernel and being woken again.
    std::unique_lock lock(m_lock, std::try_to_lock);
    for (int spin = 0; !lock.owns_lock() && spin < 256; ++spin) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        (void)lock.try_lock();
    }
    if (!lock.owns_lock())
        lock.lock();
    return lock;
}

LensBulkWalker::HeldFolder::~HeldFolder() { platform::closeDescriptor(fd); }

void LensBulkWalker::work()
{
    std::vector<char> buffer(131072);
    HeldFolder held;
    std::optional<Handout> next = nextDirectory();
    while (next) {
        // A folder that was read takes its successor under the lock it was recorded
        // under: one turn of the lock per folder, where the workers queue most.
        std::optional<Handout> following;
        if (!readDirectory(*next, buffer, &held, &following))
            following = nextDirectory(&*next);
        next = std::move(following);
    }
}

std::optional<LensBulkWalker::Handout> LensBulkWalker::nextDirectory(const Handout* done)
{
    std::unique_lock lock = takeLock();
    return takeNext(lock, done);
}

std::optional<LensBulkWalker::Handout> LensBulkWalker::takeNext(std::unique_lock<std::mutex>& lock, const Handout* done)
{
    if (done) {
        if (done->baseId != NoPath) {
            if (auto it = m_openFolders.find(done->baseId); it != m_openFolders.end())
                it->second.users -= 1;
            releaseOpenFolder(done->baseId);
        }
        m_active -= 1;
        if (done->deferred)
            m_slowBusy = false;
        // Only an idle walk or a freed deferred slot can change a waiter's answer;
        // waking everyone after every folder costs more than the reads.
        if (m_waiting > 0 && (m_active == 0 || done->deferred))
            m_condition.notify_all();
    }
    if (m_cancelled)
        return std::nullopt;
    auto handout = [&](std::string path, PathId id, int depth, bool deferred) {
        Handout h { std::move(path), id, depth, deferred, std::nullopt, m_visited, -1, NoPath, {} };
        if (const auto* n = m_tree.node(id))
            h.recorded = *n;
        if (m_openFolders.empty() || id == m_rootId)
            return h;
        const PathId parent = m_tree.paths().parent(id);
        if (auto it = m_openFolders.find(parent); it != m_openFolders.end())
            it->second.waiting -= 1;
        // The nearest open folder a few levels up at most, not above the walk's root.
        PathId up = parent;
        for (int level = 0; level < 16 && up != NoPath && up != PathPool::RelativeBase; ++level) {
            if (auto it = m_openFolders.find(up); it != m_openFolders.end()) {
                thread_local std::vector<PathId> chain;
                chain.clear();
                for (PathId p = id; p != up; p = m_tree.paths().parent(p))
                    chain.push_back(p);
                for (size_t k = chain.size(); k-- > 0;) {
                    h.below += m_tree.paths().name(chain[k]);
                    if (k > 0)
                        h.below += '/';
                }
                if (h.below.size() >= PATH_MAX) {
                    h.below.clear();
                    break;
                }
                it->second.users += 1;
                h.baseFd = it->second.fd;
                h.baseId = up;
                break;
            }
            if (up == m_rootId || up == PathPool::Root)
                break;
            up = m_tree.paths().parent(up);
        }
        releaseOpenFolder(parent);
        return h;
    };
    auto ungated = [&](const std::string& p) {
        if (m_gated.empty() || p == "/")
            return true;
        auto parent = parentPath(p);
        return !parent || m_gated.count(*parent) == 0;
    };
    while (true) {
        if (m_finished)
            return std::nullopt;
        if (!m_slowBusy && m_slowNext < m_slow.size()) {
            auto [id, d] = m_slow[m_slowNext++];
            if (m_slowNext == m_slow.size()) {
                m_slow.clear();
                m_slowNext = 0;
            }
            std::string p = m_tree.path(id);
            bool open = ungated(p);
            if (!open) {
                const GateState& g = m_gated[*parentPath(p)];
                open = g.stalls <= 2 || g.tries > 2 * g.stalls;
            }
            if (open) {
                m_slowBusy = true;
                m_active += 1;
                return handout(std::move(p), id, d, true);
            }
            m_skippedForPrivacy.push_back(p);
            if (m_unreadable.insert(p).second)
                m_coverage.record(Kind::permission, p);
            if (m_cancelled)
                return std::nullopt;
            continue;
        }
        if (m_queued >= 1) {
            size_t bucket = 0;
            while (m_queue[bucket].empty())
                ++bucket;
            const PathId id = m_queue[bucket].back();
            m_queue[bucket].pop_back();
            m_queued -= 1;
            std::string p = m_tree.path(id);
            if (ungated(p)) {
                m_active += 1;
                return handout(std::move(p), id, int(bucket), false);
            }
            m_slow.emplace_back(id, int(bucket));
            if (m_cancelled)
                return std::nullopt;
            continue;
        }
        if (m_active == 0 && m_slowNext >= m_slow.size()) {
            m_finished = true;
            closeOpenFolders();
            if (!m_skippedForPrivacy.empty()) {
                std::string examples = lastComponent(m_skippedForPrivacy[0]);
                if (m_skippedForPrivacy.size() > 1)
                    examples += ", " + lastComponent(m_skippedForPrivacy[1]);
                m_issues.push_back("Linux didn't answer Tarnel's permission requests for "
                    + std::to_string(m_skippedForPrivacy.size()) + " folders (such as " + examples
                    + "), so they weren't read. Check that you may read them, then scan again to include them.");
            }
            m_condition.notify_all();
            m_coordinator.notify_all();
            return std::nullopt;
        }
        m_waiting += 1;
        m_condition.wait(lock);
        m_waiting -= 1;
        if (m_cancelled)
            return std::nullopt;
    }
}

void LensBulkWalker::recordOpen(const std::string& path, bool stalled, double seconds)
{
    if (!stalled && !m_anyGated.load(std::memory_order_relaxed))
        return;
    auto parent = parentPath(path);
    if (path == "/" || !parent)
        return;
    std::lock_guard lock(m_lock);
    if (stalled) {
        m_anyGated = true;
        GateState& g = m_gated[*parent];
        g.tries += 1;
        g.stalls += 1;
        return;
    }
    auto it = m_gated.find(*parent);
    if (it == m_gated.end())
        return;
    it->second.tries += 1;
    if (seconds >= 1.0)
        it->second.stalls = 0;
}

void LensBulkWalker::recordUnreadable(const std::string& path, Kind kind)
{
    if (m_unreadable.insert(path).second)
        m_coverage.record(kind, path);
}

void LensBulkWalker::recordFailure(const std::string& issue, const std::string& path, Kind kind)
{
    std::lock_guard lock(m_lock);
    m_issues.push_back(issue);
    recordUnreadable(path, kind);
}

LensBulkWalker::Parsed LensBulkWalker::parseEntry(int folderFd, const std::string& parent, std::string_view name,
    const std::optional<std::string>& parentSync) const
{
    Parsed out;
    if (!m_settings.showHidden && !name.empty() && name[0] == '.') {
        out.verdict = Parsed::Verdict::hidden;
        return out;
    }
    // The full path is built only where a rule needs it: most entries need none.
    auto path = [&] { return PathPool::childPath(parent, name); };
    if (!m_settings.excludedRoots.empty()) {
        const std::string full = path();
        for (const auto& r : m_settings.excludedRoots) {
            if (full == r || r == "/" || startsWithFolder(full, r)) {
                out.verdict = Parsed::Verdict::excluded;
                out.excludedRoot = r;
                return out;
            }
        }
    }
    // The listing's names end in a NUL, so the name is passed without a copy.
    platform::EntryFacts facts;
    int error = 0;
    if (!platform::statEntry(folderFd, name.data(), facts, &error)) {
        // Entries that vanish between the listing and their statx land here too.
        out.verdict = Parsed::Verdict::failed;
        out.failedPath = path();
        out.kind = LensScanCoverage::classify(error);
        return out;
    }
    SpaceLensNode node;
    node.stamp = { facts.device, facts.inode, facts.size, facts.modified, facts.modifiedNanos, facts.changed,
        facts.changedNanos, static_cast<uint16_t>(facts.mode) };
    const bool regular = S_ISREG(facts.mode);
    const bool directory = S_ISDIR(facts.mode);
    const bool link = S_ISLNK(facts.mode);
    node.bytes = regular && facts.size > 0 ? uint64_t(facts.size) : 0;
    node.bits = SpaceLensNode::NewItemBits;
    if (isPackageName(name))
        node.bits = SpaceLensNode::NewPackageBits;

    // A folder's own Syncthing marker is found when the folder itself is listed
    // (readDirectory), which saves a lookup per folder here.
    if (parentSync) {
        std::lock_guard lock(syncServiceLock());
        node.syncIndex = syncServiceIndex(*parentSync);
    }

    bool other = m_settings.allowedDevices.count(node.stamp.device) == 0;
    if (!other && m_settings.scanRoot == "/" && parent.size() <= 15
        && (path() == "/System/Volumes" || path() == "/Volumes"))
        other = true;
    if (other)
        node.bits |= SpaceLensNode::OtherVolume;
    if (other || link || (!regular && !directory))
        node.bits |= SpaceLensNode::InspectionOnly;
    else
        node.bits &= uint16_t(~(SpaceLensNode::InspectionOnly | SpaceLensNode::OtherVolume));

    if ((regular || directory) && !node.has(SpaceLensNode::InspectionOnly))
    {
        node.hasPacked = true;
        node.packed = ownAllocation(facts);
    }
    out.verdict = Parsed::Verdict::entry;
    out.entry.name = name;
    out.entry.node = node;
    out.entry.descend = directory && !node.has(SpaceLensNode::InspectionOnly);
    return out;
}

bool LensBulkWalker::hasSyncthingMarker(int folderFd)
{
    platform::EntryFacts marker;
    return platform::statEntry(folderFd, ".stfolder", marker, nullptr) && S_ISDIR(marker.mode);
}

bool LensBulkWalker::readDirectory(const Handout& folder, std::vector<char>& buffer, HeldFolder* held,
    std::optional<Handout>* next)
{
    const std::string& path = folder.path;
    const int64_t visitedBefore = folder.visited;
    const std::optional<SpaceLensNode>& recorded = folder.recorded;
    if (m_settings.progress)
        m_settings.progress(visitedBefore, "Reading " + path);

    // The folder is opened first and stamped through its descriptor: the stamp
    // and the listing are then of one and the same folder, and a folder that was
    // replaced by a file or a link cannot be opened at all.
    const uint64_t before = monotonicNanos();
    int openError = 0;
    const size_t slash = path.rfind('/');
    const bool insideHeld = held && held->fd >= 0 && slash != std::string::npos && slash == held->path.size()
        && path.compare(0, slash, held->path) == 0;
    int fd;
    if (insideHeld)
        fd = platform::openDirectoryAt(held->fd, path.c_str() + slash + 1, &openError);
    else if (folder.baseFd >= 0 && !folder.below.empty())
        fd = platform::openDirectoryAt(folder.baseFd, folder.below.c_str(), &openError);
    else
        fd = platform::openDirectoryPath(path, &openError);
    const double seconds = double(monotonicNanos() - before) / 1e9;
    if (fd < 0) {
        if (openError == ENOTDIR || openError == ELOOP || openError == ENOENT) {
            recordFailure(StorageError::describe(StorageError::Kind::replaced, path), path, Kind::readFailure);
            return false;
        }
        const bool stall = ((openError == EACCES || openError == EPERM) && seconds >= 1.0) || openError == EINTR;
        recordOpen(path, stall, seconds);
        recordFailure("Couldn't read " + path, path, stall ? Kind::permission : LensScanCoverage::classify(openError));
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { platform::closeDescriptor(fd); }
    } closer { fd };
    int error = 0;
    auto stamp = platform::stampOf(fd, &error);
    if (!stamp) {
        recordFailure(StorageError::describe(StorageError::Kind::unreadable, path), path,
            LensScanCoverage::classify(error));
        return false;
    }
    if (!recorded || recorded->stamp.device != stamp->device || recorded->stamp.inode != stamp->inode) {
        recordFailure(StorageError::describe(StorageError::Kind::replaced, path), path, Kind::readFailure);
        return false;
    }
    recordOpen(path, false, seconds);

    std::optional<std::string> sync = recorded->syncService();
    // One list per worker thread, kept between folders so its storage is reused.
    thread_local std::vector<Entry> entries;
    entries.clear();
    std::vector<std::string> excluded;
    std::vector<std::pair<std::string, Kind>> failed;
    bool marker = false;
    const int listError = platform::listDirectory(fd, buffer, [&](std::string_view name) {
        if (!sync && name == ".stfolder" && hasSyncthingMarker(fd)) {
            // Entries listed before the marker take the service afterwards.
            marker = true;
            sync = std::string("Syncthing");
            const uint8_t index = internSyncService(*sync);
            for (Entry& e : entries)
                e.node.syncIndex = index;
        }
        Parsed parsed = parseEntry(fd, path, name, sync);
        switch (parsed.verdict) {
        case Parsed::Verdict::entry: entries.push_back(std::move(parsed.entry)); break;
        case Parsed::Verdict::excluded: excluded.push_back(std::move(parsed.excludedRoot)); break;
        case Parsed::Verdict::failed: failed.emplace_back(std::move(parsed.failedPath), parsed.kind); break;
        case Parsed::Verdict::hidden: break;
        }
    });
    if (listError != 0)
        failed.emplace_back(path, LensScanCoverage::classify(listError));
    FolderUpdate update;
    update.stamp = { stamp->device, stamp->inode, stamp->size, stamp->modified, stamp->modifiedNanos, stamp->changed,
        stamp->changedNanos, static_cast<uint16_t>(stamp->mode) };
    if (auto second = platform::stampOf(fd, nullptr)) {
        update.unstable = !(second->modified == stamp->modified && second->modifiedNanos == stamp->modifiedNanos
            && second->changed == stamp->changed && second->changedNanos == stamp->changedNanos
            && second->size == stamp->size && second->mode == stamp->mode);
    }
    update.syncthing = marker;
    const size_t count = entries.size();
    // The walker keeps the folder open while its subfolders wait; otherwise this
    // worker holds it for the next folder it takes.
    const bool kept = absorbDirectory(path, folder.id, folder.depth, entries, excluded, failed, &update, fd,
        next ? &folder : nullptr, next);
    if (kept) {
        closer.fd = -1;
    } else if (held) {
        platform::closeDescriptor(held->fd);
        held->fd = fd;
        held->path = path;
        closer.fd = -1;
    }
    if (m_settings.progress)
        m_settings.progress(visitedBefore + int64_t(count), "Reading " + path);
    return next != nullptr;
}

bool LensBulkWalker::absorbDirectory(const std::string& path, PathId folderId, int depth, std::vector<Entry>& entries,
    const std::vector<std::string>& excluded, const std::vector<std::pair<std::string, Kind>>& failed,
    const FolderUpdate* update, int folderFd, const Handout* done, std::optional<Handout>* next)
{
    // A chunk of node slots made ready by this thread outside the lock.
    thread_local std::vector<SpaceLensNode> spare;
    // Entries are recorded in name order, worked out before taking the lock: a
    // folder's children then have ascending ids in byte order, which the sort
    // after the walk finds already done.
    // The first eight bytes, big-endian, decide most comparisons without a call.
    struct Key {
        uint64_t prefix;
        uint32_t index;
    };
    thread_local std::vector<Key> keys;
    thread_local std::vector<uint32_t> order;
    keys.resize(entries.size());
    for (uint32_t k = 0; k < keys.size(); ++k) {
        const std::string& name = entries[k].name;
        uint64_t prefix = 0;
        for (size_t b = 0; b < 8; ++b)
            prefix = (prefix << 8) | (b < name.size() ? uint8_t(name[b]) : 0);
        keys[k] = { prefix, k };
    }
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        return entries[a.index].name < entries[b.index].name;
    });
    order.resize(keys.size());
    for (size_t k = 0; k < keys.size(); ++k)
        order[k] = keys[k].index;
    std::unique_lock lock = takeLock();
    if (!spare.empty() && m_tree.spareSlots() < entries.size() + 1)
        m_tree.addChunk(std::move(spare));
    const PathId folder = folderId != NoPath ? folderId : m_tree.intern(path);
    std::vector<PathId> list = m_tree.childPaths(folder);
    // A folder listed for the first time has no interned children yet.
    const bool fresh = list.empty() && !m_tree.children(folder);
    list.reserve(list.size() + entries.size());
    uint64_t byteSum = 0, allocationSum = 0;
    std::vector<PathId> newFolders;
    for (uint32_t k : order) {
        Entry& e = entries[k];
        // Inode 0 names no file: an entry without an identity is never taken for another.
        if (e.descend && e.node.stamp.inode != 0
            && !m_seenFolders.insert({ e.node.stamp.device, e.node.stamp.inode }).second) {
            // The same folder again (a bind mount inside itself): listed, not counted or entered twice.
            e.descend = false;
            e.node.hasPacked = false;
            e.node.bits |= SpaceLensNode::InspectionOnly;
        }
        const PathId id = fresh ? m_tree.paths().appendUnindexed(folder, e.name) : m_tree.paths().internChild(folder, e.name);
        m_tree.setNode(id, e.node);
        list.push_back(id);
        byteSum += e.node.bytes;
        if (e.node.hasPacked)
            allocationSum += e.node.packed.total;
        if (e.failure)
            recordUnreadable(PathPool::childPath(path, e.name), *e.failure);
        if (e.descend)
            newFolders.push_back(id);
    }
    m_tree.childrenFor(folder) = std::move(list);
    if (update) {
        if (update->unstable)
            m_unstable.insert(path);
        if (auto* n = m_tree.node(folder)) {
            n->stamp = update->stamp;
            if (update->syncthing)
                n->syncIndex = internSyncService("Syncthing");
        }
    }

    const std::string normalRoot = excluded.empty() ? std::string() : normalizedPath(m_settings.root);
    for (const std::string& r : excluded) {
        if (m_recordedExclusions.insert(r).second) {
            const std::string normal = normalizedPath(r);
            const bool coversRoot = normal == normalRoot || startsWithFolder(normalRoot, normal);
            m_coverage.record(Kind::excluded, coversRoot ? m_settings.root : r);
        }
        if (auto* n = m_tree.node(folder)) {
            n->bits &= uint16_t(~SpaceLensNode::WholeSelectable);
            n->bits |= SpaceLensNode::ContainsExcluded;
        }
    }
    for (const auto& [p, kind] : failed) {
        m_issues.push_back("Couldn't read " + p);
        recordUnreadable(p, kind);
    }
    m_visited += int64_t(entries.size() + excluded.size());
    bool kept = false;
    if (!newFolders.empty() && folderFd >= 0 && !m_finished && !m_cancelled && !m_openFolders.count(folder)) {
        const bool root = folder == m_rootId;
        if (root || openFolderPool().take(m_openLimit)) {
            OpenFolder& open = m_openFolders[folder];
            open.fd = folderFd;
            open.waiting = int64_t(newFolders.size());
            open.pooled = !root;
            kept = true;
        }
    }
    if (!newFolders.empty()) {
        if (m_queue.size() < size_t(depth) + 2)
            m_queue.resize(size_t(depth) + 2);
        auto& bucket = m_queue[size_t(depth) + 1];
        m_queued += int64_t(newFolders.size());
        bucket.insert(bucket.end(), newFolders.begin(), newFolders.end());
        if (m_waiting > 0)
            m_condition.notify_all();
    }
    for (PathId p = folder; p != NoPath;) {
        SpaceLensNode* n = m_tree.node(p);
        if (!n)
            break;
        n->bytes += byteSum;
        n->allocatedBytes += allocationSum;
        if (p == m_rootId || p == PathPool::Root)
            break;
        const PathId up = m_tree.paths().parent(p);
        p = up == PathPool::RelativeBase ? NoPath : up;
    }
    // A name table that outgrew its room was copied to one twice as big: hand the
    // old one's memory back. Trimming at other times only gives back pages that the
    // next preview faults in again.
    const size_t names = m_tree.paths().memoryBytes();
    const bool grew = names > m_trimMark;
    if (grew)
        m_trimMark = names;
    const bool runningOut = m_tree.spareSlots() < LensTree::ChunkSize / 2;
    if (next)
        *next = takeNext(lock, done);
    lock.unlock();
    if (grew)
        malloc_trim(0);
    // Filling a chunk's pages takes longer than recording a whole folder: it is
    // done here, before the slots run out, and not under the lock.
    if (runningOut && spare.empty())
        spare = LensTree::makeChunk();
    return kept;
}

void LensBulkWalker::cancel()
{
    std::lock_guard lock(m_lock);
    m_cancelled = true;
    m_condition.notify_all();
    m_coordinator.notify_all();
}

void LensBulkWalker::run(int threads, double previewInterval, const std::function<void(SpaceLensSnapshot)>& publish,
    const std::function<std::optional<std::string>()>& focus, const std::function<bool()>& cancelled)
{
    const int n = threads < 1 ? 1 : threads;
    std::vector<std::thread> workers;
    workers.reserve(size_t(n));
    try {
        for (int i = 0; i < n; ++i)
            workers.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Without the threads asked for the walk goes on with those that started.
        if (workers.empty())
            throw StorageError(StorageError::Kind::failed, "Couldn't start the scan's worker threads.");
    }

    auto lastPreview = std::chrono::steady_clock::now();
    std::unique_lock lock(m_lock);
    while (!m_finished && !m_cancelled) {
        lock.unlock();
        if (cancelled && cancelled()) {
            lock.lock();
            m_cancelled = true;
            m_condition.notify_all();
            lock.unlock();
        }
        const auto now = std::chrono::steady_clock::now();
        if (publish && std::chrono::duration<double>(now - lastPreview).count() >= previewInterval) {
            lastPreview = now;
            std::optional<std::string> focused = focus ? focus() : std::nullopt;
            publish(preview(focused, 5, 40000));
        }
        lock.lock();
        if (m_finished || m_cancelled)
            break;
        m_coordinator.wait_for(lock, std::chrono::milliseconds(100));
    }
    lock.unlock();
    for (auto& t : workers)
        t.join();
    lock.lock();
    if (m_cancelled || (cancelled && cancelled()))
        throw StorageCancelled();
}

LensBulkWalker::Collected LensBulkWalker::collect()
{
    std::lock_guard lock(m_lock);
    // Running sums reached only folders that were listed, and every listed
    // folder has a child list: those are all there is to clear.
    for (const auto& [id, list] : m_tree.childLists()) {
        if (SpaceLensNode* n = m_tree.node(id); n && n->isDirectory())
            n->bytes = 0;
    }
    Collected out;
    out.tree = std::move(m_tree);
    out.issues = std::move(m_issues);
    out.unreadable = std::move(m_unreadable);
    out.unstable = std::move(m_unstable);
    out.coverage = m_coverage;
    out.visited = m_visited;
    out.root = m_rootId;
    m_tree.clear();
    m_issues.clear();
    m_unreadable.clear();
    m_unstable.clear();
    m_previewStage = {};
    return out;
}

SpaceLensSnapshot LensBulkWalker::preview(const std::optional<std::string>& focus, int depth, size_t limit)
{
    SpaceLensSnapshot snap;
    LensTree& out = snap.tree;
    // About as many nodes as the last preview held (a few more paths name the root's
    // own folders).
    size_t expected = std::min(limit, m_lastPreviewNodes.load(std::memory_order_relaxed));
    if (expected == 0) {
        // The first preview has no earlier one to go by: it holds at most what the walk
        // has recorded so far, which a long walk has by then in plenty.
        std::lock_guard lock(m_lock);
        expected = std::min(limit, m_tree.nodeCount());
    }
    // Only the tables' room is set aside: the preview's nodes are written after the
    // lock is let go, into pages the stage hands back as it is read (below).
    if (expected > 0)
        out.reserve(expected + 64);
    // Under the lock the nodes, names and child lists are only copied out, into lists
    // kept from one preview to the next; the preview's own tree is built from them after
    // the lock is let go. Their pages are touched before the lock is taken: the last
    // preview handed them back, and faulting them in under the lock would hold up every
    // worker that has a folder to record.
    PreviewStage& stage = m_previewStage;
    stage.entries.clear();
    stage.names.clear();
    stage.entries.resize(std::max(expected + 64, stage.entries.capacity()));
    stage.names.resize(std::max((expected + 64) * 16, stage.names.capacity()));
    if (stage.members.capacity() < expected + 64)
        stage.members.resize(expected + 64);
    stage.entries.clear();
    stage.names.clear();
    stage.lists.clear();
    stage.members.clear();
    size_t stagedNodes = 0;
    // The walk's ids to the stage's, kept as large as the preview rather than the
    // walk: a table for every path walked would be filled and dropped each time.
    PreviewIdTable mapped(expected + 64);
    // Folders whose child lists the preview carries, with how many of their children
    // were queued (the most over both passes); the lists are filled once every node is copied.
    PreviewIdTable queued(expected / 2 + 64);
    std::unique_lock lock(m_lock);
    const PathPool& paths = m_tree.paths();
    auto mappedId = [&](PathId id) { return mapped.find(id); };
    auto staged = [&](PathId index) { return index != NoPath && stage.entries[index].hasNode; };
    // Only the paths of copied nodes are taken, each as a name below its parent's: a
    // folder of many children would otherwise bring every child's path into the preview.
    auto map = [&](PathId id) {
        PathId known = mappedId(id);
        if (known == NoPath) {
            const PathId parent = paths.parent(id);
            const PathId parentKnown = parent == NoPath ? NoPath : mappedId(parent);
            const std::string_view name = paths.name(id);
            const std::string full = parentKnown != NoPath ? std::string() : m_tree.path(id);
            const std::string_view text = parentKnown != NoPath ? name : std::string_view(full);
            known = PathId(stage.entries.size());
            stage.entries.push_back({ parentKnown, uint32_t(stage.names.size()), uint32_t(text.size()), false, {} });
            stage.names.append(text);
            mapped.at(id, known);
        }
        return known;
    };
    auto setNode = [&](PathId index, const SpaceLensNode& node) {
        PreviewStage::Entry& e = stage.entries[index];
        if (!e.hasNode)
            ++stagedNodes;
        e.hasNode = true;
        e.node = node;
        if (e.node.isDirectory())
            e.node.bits &= uint16_t(~SpaceLensNode::Complete);
    };
    auto copySubtree = [&](PathId start) {
        if (depth < 0)
            return;
        std::vector<PathId> frontier { start };
        for (int level = 0; !frontier.empty() && level <= depth; ++level) {
            if (stagedNodes >= limit)
                return;
            std::vector<PathId> next;
            for (PathId id : frontier) {
                if (const SpaceLensNode* n = m_tree.node(id))
                    setNode(map(id), *n);
                if (level < depth) {
                    if (const auto* list = m_tree.children(id)) {
                        // The next level is queued only as far as the limit can take it: the
                        // files of ten thousand folders are never gathered for a few of them.
                        const size_t room = limit - std::min(limit, stagedNodes + next.size());
                        const size_t take = std::min(room, list->size());
                        PathId& count = queued.at(id, 0);
                        count = std::max(count, PathId(take));
                        next.insert(next.end(), list->begin(), list->begin() + ptrdiff_t(take));
                    }
                }
                if (stagedNodes >= limit)
                    break;
            }
            frontier.swap(next);
        }
    };
    copySubtree(m_rootId);
    // The walk's names enter the path index only after the walk, so the focus is
    // found through the child lists, one component at a time from the root.
    PathId focusId = NoPath;
    const std::string normalRoot = normalizedPath(m_settings.root);
    if (focus && *focus != m_settings.root && isSameOrInside(*focus, m_settings.root)) {
        const std::string normal = normalizedPath(*focus);
        std::string_view rest = std::string_view(normal).substr(normalRoot == "/" ? 1 : normalRoot.size() + 1);
        focusId = m_rootId;
        while (focusId != NoPath && !rest.empty()) {
            const size_t slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
            const auto* list = m_tree.children(focusId);
            PathId found = NoPath;
            for (size_t k = 0; list && k < list->size() && found == NoPath; ++k) {
                if (m_tree.paths().name((*list)[k]) == part)
                    found = (*list)[k];
            }
            focusId = found;
        }
    }
    // Folders with a child on the way down to the focus: that child is listed wherever it stands.
    std::unordered_set<PathId> focusParents;
    if (focusId != NoPath && focusId != m_rootId && m_tree.node(focusId)) {
        for (PathId p = m_tree.paths().parent(focusId); p != NoPath && p != PathPool::RelativeBase;
             p = m_tree.paths().parent(p)) {
            focusParents.insert(p);
            if (const SpaceLensNode* n = m_tree.node(p)) {
                const PathId target = map(p);
                if (!staged(target))
                    setNode(target, *n);
            }
            if (p == m_rootId || p == PathPool::Root)
                break;
        }
        copySubtree(focusId);
    }
    queued.forEach([&](PathId folder, PathId count) {
        const std::vector<PathId>& list = *m_tree.children(folder);
        const size_t end = focusParents.count(folder) ? list.size() : size_t(count);
        const size_t first = stage.members.size();
        for (size_t i = 0; i < end; ++i)
            if (const PathId k = mappedId(list[i]); staged(k))
                stage.members.push_back(k);
        stage.lists.push_back({ map(folder), uint32_t(stage.members.size() - first) });
    });
    m_previewCount += 1;
    snap.treeRevision = m_previewCount;
    snap.coverage = m_coverage;
    lock.unlock();

    // The stage is read once, front to back, while the preview fills: what has been read
    // goes back to the system as it goes, so the walk's last preview and the stage never
    // take their full room at once (the stage's pages are faulted in again next time).
    // An entry handed back reads as zeros: plain figures and an empty owning pointer,
    // which is what its node left behind when it was moved into the preview.
    constexpr size_t ReleaseEvery = 4096;
    std::vector<PathId> outIds(stage.entries.size());
    size_t released = 0;
    size_t namesReleased = 0;
    for (size_t i = 0; i < stage.entries.size(); ++i) {
        PreviewStage::Entry& e = stage.entries[i];
        const std::string_view text = std::string_view(stage.names).substr(e.nameOffset, e.nameLength);
        outIds[i] = e.parent != NoPath ? out.paths().internChild(outIds[e.parent], text) : out.intern(text);
        if (e.hasNode)
            out.setNode(outIds[i], std::move(e.node));
        if (i + 1 - released >= ReleaseEvery) {
            platform::releasePages(stage.entries.data() + released, (i + 1 - released) * sizeof(PreviewStage::Entry));
            const size_t namesRead = size_t(e.nameOffset) + e.nameLength;
            platform::releasePages(stage.names.data() + namesReleased, namesRead - namesReleased);
            released = i + 1;
            namesReleased = namesRead;
        }
    }
    platform::releasePages(stage.entries.data() + released, (stage.entries.size() - released) * sizeof(PreviewStage::Entry));
    platform::releasePages(stage.names.data() + namesReleased, stage.names.size() - namesReleased);
    size_t member = 0;
    for (const auto& [folder, count] : stage.lists) {
        std::vector<PathId> kept(count);
        for (PathId& k : kept)
            k = outIds[stage.members[member++]];
        out.childrenFor(outIds[folder]) = std::move(kept);
    }
    m_lastPreviewNodes.store(out.nodeCount(), std::memory_order_relaxed);
    snap.id = m_previewID;
    snap.root = m_settings.root;
    snap.isPreview = true;
    snap.date = m_previewDate;
    snap.includesHidden = m_settings.showHidden;
    return snap;
}

std::map<std::string, LensBulkWalker::GateState> LensBulkWalker::gated() const
{
    std::lock_guard lock(m_lock);
    return m_gated;
}

std::vector<std::string> LensBulkWalker::issues() const
{
    std::lock_guard lock(m_lock);
    return m_issues;
}

int64_t LensBulkWalker::queued() const
{
    std::lock_guard lock(m_lock);
    return m_queued;
}

bool LensBulkWalker::finished() const
{
    std::lock_guard lock(m_lock);
    return m_finished;
}

} // namespace tarnel
