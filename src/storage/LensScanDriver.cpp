/*
 * Runs a folder scan from request to finished snapshot. The root is checked and stamped, a walker
 * collects the tree on several threads, and later passes mark incomplete folders, account for
 * sizes and attach disk facts. Sorting and indexing run beside those passes on threads that read
 * the same tree, so they must be joined before the tree is moved. Cancellation is checked between
 * stages and leaves by exception. The remaining functions choose the walker's settings: thread
 * count, exclusions and table room.
 */
#include "storage/LensScanDriver.h"

#include "base/Clock.h"
#include "platform/DirectoryReader.h"
#include "platform/ProcessInfo.h"
#include "storage/LensBulkWalker.h"
#include "storage/LensTiming.h"
#include "storage/LensTreeOrder.h"
#include "storage/StorageError.h"
#include "storage/StoragePaths.h"
#include "storage/StorageStamp.h"
#include "storage/SyncServiceTable.h"

#include <algorithm>
#include <fcntl.h>
#include <malloc.h>
#include <thread>

namespace tarnel {
namespace {

void checkCancel(const LensScanRequest& r)
{
    if (r.cancelled && r.cancelled())
        throw StorageCancelled();
}

StorageStamp readRootStamp(const std::string& path)
{
    auto stamp = readStorageStamp(path);
    if (!stamp)
        throw StorageError(StorageError::Kind::unreadable, path);
    return *stamp;
}

StorageScanResult scan(const LensScanRequest& request, const LensDiskReader& disks, bool reportsPhases)
{
    // Silent for the admin scan and for a request without a progress callback.
    auto phase = [&](int64_t visited, const char* text) {
        if (reportsPhases && request.progress)
            request.progress(visited, text);
    };
    checkCancel(request);
    if (request.root.empty() || request.root[0] != '/' || !isLinkFreePath(request.root))
        throw StorageError(StorageError::Kind::unsafe, request.root);
    // Every path of the snapshot is built from the root by joining names.
    const std::string root = normalizedPath(request.root);
    if (!readRootStamp(root).isDirectory())
        throw StorageError(StorageError::Kind::unsafe, root);
    // Kept as the state before the walk; the root is stamped again afterwards and the two are
    // compared.
    const StorageStamp reference = readRootStamp(root);
    const std::string lensRoot = request.scope ? normalizedPath(*request.scope) : root;

    // A part scan leaves this empty, and with it the disk usage, the scanned use and the snapshot
    // volumes further down.
    std::optional<LensDiskIdentity> identity;
    if (!request.scope)
        identity = disks.mountIdentity(root);

    // The device limit comes from the lens root, so a part scan stops at the same device borders
    // as a whole scan would. The scanned root's own device stands in when the lens root can't be
    // stamped.
    std::set<uint64_t> allowed;
    if (auto lensStamp = readStorageStamp(lensRoot))
        allowed.insert(lensStamp->device);
    else
        allowed.insert(reference.device);
    if (lensRoot == "/") {
        if (auto data = readStorageStamp("/System/Volumes/Data"))
            allowed.insert(data->device);
    }

    SpaceLensNode rootNode;
    rootNode.stamp = reference;
    rootNode.bits = SpaceLensNode::NewItemBits;
    if (platform::EntryFacts facts; platform::statEntry(AT_FDCWD, root.c_str(), facts, nullptr)) {
        rootNode.hasPacked = true;
        rootNode.packed = ownAllocation(facts);
    }
    const size_t slash = root.rfind('/');
    // For the root "/" the slash is at index 0 and the name after it is empty.
    if (isPackageName(std::string_view(root).substr(slash + 1)))
        rootNode.bits |= SpaceLensNode::Package;
    if (auto service = detectSyncService(root))
        rootNode.syncIndex = internSyncService(*service);

    const int threads = lensThreadCount(request, root, disks);

    LensBulkWalker::Settings settings;
    settings.root = root;
    settings.showHidden = request.includeHidden;
    settings.excludedRoots = outermostExclusions(root, request.ignored);
    settings.allowedDevices = allowed;
    settings.scanRoot = lensRoot;
    if (reportsPhases)
        settings.progress = request.progress;
    LensBulkWalker walker(std::move(settings));
    if (size_t room = lensReserveCount(request.expectedCount); room > 0)
        walker.reserve(room);
    // The walk starts from this node, so it is seeded before run; collect then takes the results
    // out once run has returned.
    walker.seed(rootNode);
    markLens("scan walk starts", root);
    const double walkStarted = wallClockSeconds();
    walker.run(threads, request.previewInterval, request.publish, request.focus, request.cancelled);
    auto collected = walker.collect();
    markLens("scan walk ends", root);
    // A preview that no screen has taken yet is not kept while the result is built.
    if (request.walkEnded)
        request.walkEnded();
    // The walk's freed scratch (its workers' buffers, the previews' tables) goes back
    // now: the passes below build their tables on top of the whole tree, and the
    // scan needs the most memory while they run.
    malloc_trim(0);

    phase(collected.visited, "Calculating folder sizes…");
    checkCancel(request);
    SpaceLensSnapshot snapshot;
    snapshot.id = newUuidText();
    snapshot.root = root;
    snapshot.tree = std::move(collected.tree);
    snapshot.date = wallClockSeconds();
    snapshot.walkStarted = walkStarted;
    snapshot.includesHidden = request.includeHidden;
    LensTree& tree = snapshot.tree;

    // The path order (read from the folders' child lists, which hold every node of
    // a walk) and the path lookup index (the walk stores names without entering
    // them there) read only the lists, the names and the parents, so both are
    // built on threads of their own while this one sums every folder bottom-up;
    // only marking incomplete folders waits for the index, and only hard links
    // and clone families wait for the order.
    std::vector<PathId> sorted;
    // Both threads are declared after the snapshot and the sorted list. If a later step throws,
    // the jthread destructors join first, and only then is the data they use destroyed.
    std::jthread sorter([&tree, &sorted, root = collected.root] { sorted = sortedNodePathsFromChildLists(tree, root); });
    std::jthread indexer([&paths = tree.paths()] { paths.ensureIndexed(); });
    // Joins on first use, so the accounting waits for the sort only at the point where it asks for
    // the order. Later calls return at once.
    auto orderedPaths = [&]() -> const std::vector<PathId>& {
        if (sorter.joinable())
            sorter.join();
        return sorted;
    };
    auto indexed = [&] {
        if (indexer.joinable())
            indexer.join();
    };
    std::vector<std::string> marked(collected.unreadable.begin(), collected.unreadable.end());
    // Folders that changed during the walk are treated like unreadable ones: their totals can't be
    // taken as whole.
    marked.insert(marked.end(), collected.unstable.begin(), collected.unstable.end());
    if (!marked.empty()) {
        // Marking looks nodes up by path text, which needs the finished index.
        indexed();
        markIncompleteFolders(tree, marked, root, request.cancelled);
    }
    std::vector<std::string> issues = std::move(collected.issues);
    if (auto text = unstableFoldersIssue(collected.unstable.size()))
        issues.push_back(*text);

    const StorageStamp after = readRootStamp(root);
    if (!(after == reference)) {
        // The root is reached by its id, so this works even while the index is still being built.
        if (auto* n = tree.node(collected.root))
            n->bits &= uint16_t(~(SpaceLensNode::Complete | SpaceLensNode::Readable));
        issues.push_back("This folder changed during scanning. Scan again for current totals.");
    }
    snapshot.issues = issues;

    phase(collected.visited, "Accounting for shared files…");
    checkCancel(request);
    // A destructor does the trimming, so it also happens when the accounting or a later step
    // throws.
    struct TrimOnExit {
        ~TrimOnExit() { malloc_trim(0); }
    } trim;
    // The folder sizes are summed in the accounting's bottom-up pass.
    LensNodeCounts counts;
    accountAllocations(orderedPaths, snapshot, request.cancelled, true, collected.root, &counts);
    // The accounting may not have needed the order, so both threads are joined here before the
    // list and the tree are moved away.
    orderedPaths();
    indexed();
    checkCancel(request);

    if (identity) {
        // Disk facts are an extra: a StorageError here leaves them empty and the scan still
        // succeeds.
        try {
            LensDiskObservation observation = disks.checkDiskUnchanged(root, request.cancelled);
            // Usage is attached only if the same disk is mounted as before the walk; otherwise the
            // figures would describe another disk than the tree.
            if (observation.identity == *identity) {
                snapshot.diskIdentity = observation.identity;
                snapshot.diskUsage = observation.usage;
                snapshot.diskCheckedAt = observation.date;
            }
        } catch (const StorageError&) {
        }
    }
    checkCancel(request);
    snapshot.coverage = collected.coverage;
    snapshot.orderedPaths = std::move(sorted);
    snapshot.rootInsidePackage = isInsidePackage(root);
    if (snapshot.diskUsage)
        snapshot.scannedUse = snapshot.diskUsage->reportedUse();
    // Both values are derived from the coverage just stored, so they follow that assignment.
    snapshot.unreadableCount = snapshot.coverage.unreadableCount();
    snapshot.hasExclusions = snapshot.coverage.hasExcluded();
    if (snapshot.diskUsage) {
        phase(collected.visited, "Checking disk snapshots…");
        snapshot.snapshotVolumes = disks.readSnapshotVolumes(root);
    }

    StorageScanResult result;
    result.issues = std::move(issues);
    result.visited = collected.visited;
    result.lensCounts = counts;
    result.lens = std::move(snapshot);
    phase(collected.visited, "Finished");
    markLens("scan done", root);
    return result;
}

} // namespace

// Without a given count, a non-rotational disk gets 2 threads on 4 cores, 3 on 9 and 4 on 16,
// where 16 / 3 = 5 is capped. A given 0 or negative count becomes 1.
int chooseLensThreadCount(std::optional<int> given, bool rotational, int cores)
{
    int n;
    if (given)
        n = *given;
    else if (rotational)
        n = 1;
    else
        n = cores < 6 ? 2 : std::min(cores / 3, 4);
    return n < 1 ? 1 : n;
}

int lensThreadCount(const LensScanRequest& request, const std::string& root, const LensDiskReader& disks)
{
    // The disk is not queried when the request names a count, since the answer would not be used.
    return chooseLensThreadCount(request.threads, request.threads ? false : disks.device(root).rotational,
        int(usableProcessorCount()));
}

std::vector<std::string> outermostExclusions(const std::string& root, const std::set<std::string>& ignored)
{
    std::vector<std::string> related;
    for (const auto& p : ignored) {
        if (isRelatedPath(p, root))
            related.push_back(p);
    }
    // Shorter paths come first so that a folder is taken before the paths inside it are tested.
    // Given /r/a, /r/a/b and /r/ab, the result is /r/a and /r/ab.
    std::stable_sort(related.begin(), related.end(),
        [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    std::vector<std::string> taken;
    std::vector<std::string> takenNormal;
    for (const auto& c : related) {
        const std::string nc = normalizedPath(c);
        bool covered = false;
        for (const auto& k : takenNormal) {
            // The character after the prefix must be a slash, which keeps /r/ab from counting as
            // inside /r/a. "/" needs its own test because its slash is already part of the prefix.
            if (nc == k || k == "/" || (nc.size() > k.size() && nc.compare(0, k.size(), k) == 0 && nc[k.size()] == '/')) {
                covered = true;
                break;
            }
        }
        if (!covered) {
            // Comparison uses the normalized form, but the caller's spelling is what is returned.
            taken.push_back(c);
            takenNormal.push_back(nc);
        }
    }
    return taken;
}

// An expected 1000 gives room for 1100. A missing, zero or negative count gives 0, which the scan
// takes as no reservation.
size_t lensReserveCount(std::optional<int64_t> expected)
{
    if (!expected || *expected <= 0)
        return 0;
    const int64_t n = *expected;
    return size_t(std::min<int64_t>(n + n / 10, 50'000'000));
}

StorageScanResult scanLensRoot(const LensScanRequest& request, const LensDiskReader& disks)
{
    return scan(request, disks, true);
}

// The request is taken by value, so dropping the callbacks leaves the caller's copy intact.
// Cancellation and the walk-ended callback still work.
StorageScanResult scanLensRootForAdmin(LensScanRequest request, const LensDiskReader& disks)
{
    request.progress = nullptr;
    request.publish = nullptr;
    request.focus = nullptr;
    return scan(request, disks, false);
}

} // namespace tarnel
