/*
 * Checks the scan snapshot and its helpers: path storage and ordering, disk accounting, edits
 * after a scan, and the figures shown for a disk. Most snapshot tests go through build, which sets
 * nodes and child lists, sorts the paths, sums folder sizes and then recounts allocations, so
 * edits start from consistent totals. Logical bytes count every link, while allocated bytes count
 * shared blocks once, in path order. Several tests copy a snapshot before changing it, to compare
 * two outcomes from one start.
 */
#include "storage/LensScanDriver.h"
#include "storage/LensTreeOrder.h"
#include "storage/PathPool.h"
#include "storage/SpaceLensSnapshot.h"
#include "storage/SyncServiceTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sys/stat.h>

using namespace tarnel;

namespace {

// Sizes stay at their defaults here; build fills them in from the files below.
SpaceLensNode folderNode(uint16_t bits = SpaceLensNode::NewItemBits)
{
    SpaceLensNode n;
    n.stamp.mode = S_IFDIR | 0755;
    n.bits = bits;
    return n;
}

// One fixed device means the inode alone decides whether two files are hard links. The data
// argument takes effect only together with a cloneID; otherwise data equals total, as for a file
// that shares nothing.
SpaceLensNode fileNode(uint64_t bytes, uint64_t total, uint64_t inode, uint64_t cloneID = UINT64_MAX, uint64_t data = 0)
{
    SpaceLensNode n;
    n.stamp.mode = S_IFREG | 0644;
    n.stamp.device = 7;
    n.stamp.inode = inode;
    n.bytes = bytes;
    n.bits = SpaceLensNode::NewItemBits;
    n.hasPacked = true;
    n.packed.total = total;
    n.packed.setData(cloneID == UINT64_MAX ? total : data);
    n.packed.setCloneID(cloneID);
    return n;
}

// A snapshot from (path, node) pairs; children lists follow the paths and
// folder sizes are summed the way the scan does.
SpaceLensSnapshot build(const std::string& root, const std::vector<std::pair<std::string, SpaceLensNode>>& nodes)
{
    SpaceLensSnapshot s;
    s.root = root;
    for (const auto& [path, node] : nodes) {
        const PathId id = s.tree.setNode(path, node);
        if (path != root) {
            const size_t slash = path.rfind('/');
            // A path such as "/r" has its slash at 0, where cutting before the slash would leave
            // no text, so the parent is written as "/". Interning a parent gives it a child list
            // even if it has no node.
            s.tree.childrenFor(s.tree.intern(slash == 0 ? "/" : path.substr(0, slash))).push_back(id);
        }
    }
    s.orderedPaths = s.tree.sortedNodePaths();
    // Folder sizes are summed before the recount, which then charges shared blocks to the first
    // path that holds them and corrects the allocated totals.
    sumFolderSizes(s.tree, root, {});
    s.recountAllocations();
    return s;
}

} // namespace

// A walk's tree large enough that its order is read on several threads, folder by folder,
// comes out as one text order all the same: a folder sorts as its name and "/" (after "a-b"
// and "a.txt", before "a0"), files at the top stand between the folders' parts, and child
// lists in any order are sorted.
TEST(LensTreeOrder, ALargeWalksOrderIsItsPathsInTextOrder)
{
    const std::string root = "/r";
    std::vector<std::pair<std::string, SpaceLensNode>> nodes { { root, folderNode() } };
    std::mt19937 random(7);
    for (const char* top : { "b", "a0", "a", "A", "a-b", "\xFF", "a.d" }) {
        nodes.push_back({ root + "/" + top, folderNode() });
        for (int sub = 0; sub < 30; ++sub) {
            // 7 and 30 share no factor, so this visits each number from 0 to 29 once but out of
            // order: 0, 7, 14, 21, 28, 5 and so on. Child lists therefore start unsorted.
            const std::string folder = root + "/" + top + "/s" + std::to_string((sub * 7) % 30);
            nodes.push_back({ folder, folderNode() });
            std::vector<std::string> names;
            for (int f = 0; f < 300; ++f)
                names.push_back(std::to_string(f) + (f % 3 ? ".txt" : ""));
            std::shuffle(names.begin(), names.end(), random);
            // The list's length serves as an inode that differs for every file, so no two are
            // taken for hard links.
            for (const auto& name : names)
                nodes.push_back({ folder + "/" + name, fileNode(1, 4096, nodes.size()) });
        }
    }
    for (const char* file : { "a.txt", "a-c", "a1", "z" })
        nodes.push_back({ root + "/" + file, fileNode(1, 4096, nodes.size()) });
    SpaceLensSnapshot s = build(root, nodes);
    // The tree has 1 root, 7 top folders, 210 subfolders, 63000 files in them and 4 files at the
    // top, 63222 nodes in all. Shrinking the loops could drop it below the size this test is meant
    // to cover.
    ASSERT_GT(s.tree.nodeCount(), 60000u);

    const std::vector<PathId> order = sortedNodePathsFromChildLists(s.tree, s.tree.find(root));
    EXPECT_EQ(order, s.tree.sortedNodePaths());
    std::vector<std::string> texts;
    for (PathId id : order)
        texts.push_back(s.tree.path(id));
    std::vector<std::string> expected;
    for (const auto& [path, node] : nodes)
        expected.push_back(path);
    // std::string compares bytes as unsigned values, so "\xFF" sorts last rather than before the
    // ASCII names.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(texts, expected);
}

TEST(PathPool, PathsComeBackAsTheyWentIn)
{
    PathPool pool;
    // Paths are kept byte for byte: a doubled or trailing slash is not tidied away, and bytes that
    // aren't valid UTF-8 survive. "/a/b", "/a//b" and "/a/b/" must get different ids, or one would
    // come back as another.
    for (const std::string p : { "/", "/a", "/a/b", "/a//b", "/a/b/", "relative/x", "single", "/caf\xE9\xFF" }) {
        SCOPED_TRACE(p);
        const PathId id = pool.intern(p);
        EXPECT_EQ(pool.path(id), p);
        EXPECT_EQ(pool.find(p), id);
    }
    EXPECT_EQ(pool.find("/missing"), NoPath);
}

TEST(PathPool, SortedNodePathsMatchPlainTextOrder)
{
    // The names sit on both sides of "/" in byte order: space, "-" and "." sort before it, digits
    // and letters after. Comparing one path component at a time would give a different order from
    // comparing whole texts. The fixed seed repeats the same paths on every run.
    std::mt19937 random(7);
    const std::vector<std::string> names { "a", "b", "a-b", "a.b", "a b", "A", "\xFF", "a0", "ab" };
    SpaceLensSnapshot s;
    std::vector<std::string> all;
    for (int i = 0; i < 400; ++i) {
        std::string p;
        const int depth = 1 + int(random() % 4);
        for (int d = 0; d < depth; ++d)
            p += "/" + names[random() % names.size()];
        // Skipped paths may still be parents of paths that were set, so the pool can hold folders
        // without a node, and these must not appear in the sorted list.
        if (random() % 3 == 0)
            continue;
        s.tree.setNode(p, fileNode(1, 1, uint64_t(i)));
    }
    // Random paths can repeat, so the expected list is read back from the tree instead of being
    // collected in the loop.
    s.tree.forEachNode([&](PathId id, const SpaceLensNode&) { all.push_back(s.tree.path(id)); });
    std::sort(all.begin(), all.end());
    std::vector<std::string> sorted;
    for (PathId id : s.tree.sortedNodePaths())
        sorted.push_back(s.tree.path(id));
    EXPECT_EQ(sorted, all);
}

TEST(LensAccounting, HardLinksAndClonesCountOnce)
{
    // Inode 10 appears three times and inode 40 twice, each as hard links. The clones have
    // separate inodes but share cloneID 5, with 8 of their 10 allocated bytes as data.
    auto s = build("/r", {
        { "/r", folderNode() },
        { "/r/a", folderNode() },
        { "/r/a/link1", fileNode(100, 4096, 10) },
        { "/r/b", folderNode() },
        { "/r/b/link2", fileNode(100, 4096, 10) },
        { "/r/c", fileNode(100, 4096, 10) },
        { "/r/clone1", fileNode(50, 10, 20, 5, 8) },
        { "/r/clone2", fileNode(50, 10, 21, 5, 8) },
        { "/r/zero-link", fileNode(0, 0, 30) },
        { "/r/zero-link2", fileNode(0, 0, 30) },
        { "/r/d", folderNode() },
        { "/r/d/e", folderNode() },
        { "/r/d/e/x", fileNode(100, 4096, 40) },
        { "/r/d/f", folderNode() },
        { "/r/d/f/g", folderNode() },
        { "/r/d/f/g/y", fileNode(100, 4096, 40) },
    });
    EXPECT_EQ(s.node("/r/a/link1")->allocatedBytes, 4096u);
    EXPECT_TRUE(s.node("/r/b/link2")->has(SpaceLensNode::SharedBlocks));
    // link2 comes after link1 in path order, so its 4096 bytes are already counted and its folder
    // adds nothing.
    EXPECT_EQ(s.node("/r/b")->allocatedBytes, 0u) << "a folder of later links does not grow";
    EXPECT_TRUE(s.node("/r/c")->has(SpaceLensNode::SharedBlocks));
    EXPECT_EQ(s.node("/r/clone1")->allocatedBytes, 10u);
    // The first clone pays its full 10 bytes; the second pays just what lies outside the shared
    // data, 10 - 8 = 2.
    EXPECT_EQ(s.node("/r/clone2")->allocatedBytes, 2u);
    EXPECT_TRUE(s.node("/r/clone2")->has(SpaceLensNode::SharedBlocks));
    // Two links to a file with no blocks have nothing to share, so the flag stays off.
    EXPECT_FALSE(s.node("/r/zero-link2")->has(SpaceLensNode::SharedBlocks));
    // A folder that holds a later link says its blocks were counted elsewhere; a folder
    // holding both links does not.
    for (const auto& [path, elsewhere] : { std::pair { "/r/b", true }, std::pair { "/r/a", false },
             std::pair { "/r/d/f", true }, std::pair { "/r/d/f/g", true }, std::pair { "/r/d", false },
             std::pair { "/r/d/e", false }, std::pair { "/r", false } }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(s.node(path)->has(SpaceLensNode::SharedBlocks), elsewhere);
    }
    // One 4096 for inode 10, 10 and 2 for the clones, and one 4096 for inode 40. The logical size
    // below still counts all links: five files of 100 and two of 50 make 600.
    EXPECT_EQ(s.rootNode()->allocatedBytes, 4096u + 10 + 2 + 4096);
    EXPECT_EQ(s.rootNode()->bytes, 600u);
    const uint64_t once = s.rootNode()->allocatedBytes;
    s.recountAllocations();
    EXPECT_EQ(s.rootNode()->allocatedBytes, once) << "running the accounting again changes nothing";
}

TEST(LensSnapshotOperations, RemovingAFolderTakesItsSubtreeAndShrinksAncestors)
{
    auto s = build("/r", {
        { "/r", folderNode() },
        { "/r/a", folderNode() },
        { "/r/a/x", fileNode(10, 4096, 1) },
        { "/r/a/y", fileNode(20, 4096, 2) },
        { "/r/b", fileNode(5, 4096, 3) },
    });
    s.diskUsage = LensDiskUsage { 100, 50, 50, std::nullopt, false };
    auto both = s;
    s.removeNodes({ "/r/a" }, true);
    // The second path lies inside the first. It must not be subtracted again, so both calls have
    // to end with the same tree and sizes.
    both.removeNodes({ "/r/a", "/r/a/x" }, true);
    EXPECT_EQ(s.rootNode()->bytes, 5u);
    EXPECT_EQ(s.rootNode()->allocatedBytes, 4096u);
    // The two files in the folder held 4096 each. The folder's own node adds nothing.
    EXPECT_EQ(s.trashedBytes, 8192u);
    EXPECT_FALSE(s.node("/r/a/x"));
    EXPECT_EQ(s.orderedPathTexts(), (std::vector<std::string> { "/r", "/r/b" }));
    EXPECT_EQ(s.tree.children(s.tree.find("/r"))->size(), 1u);
    EXPECT_EQ(both.orderedPathTexts(), s.orderedPathTexts());
    EXPECT_EQ(both.rootNode()->bytes, s.rootNode()->bytes);
    EXPECT_TRUE(s.accountingStale);
    EXPECT_TRUE(s.diskUsageNeedsRefresh);
    EXPECT_EQ(s.treeRevision, 1);
    // A path that isn't in the tree removes nothing, yet the call still counts as a new revision.
    s.removeNodes({ "/r/none" }, false);
    EXPECT_EQ(s.treeRevision, 2);
}

TEST(LensSnapshotOperations, DiskObservationComparesWithTheScanTimeUse)
{
    struct Case {
        const char* name;
        std::optional<uint64_t> scanned;
        uint64_t newUse;
        bool changed;
    };
    // A change counts from 256,000,000 bytes or one percent of the scanned use, whichever is
    // larger. At 10 billion one percent is 100 million, so the fixed amount decides; at 30 billion
    // it is 300 million, so the percentage does. Reaching the threshold exactly is enough.
    const std::vector<Case> cases {
        { "just below", 10'000'000'000, 10'255'999'999, false },
        { "at the threshold", 10'000'000'000, 10'256'000'000, true },
        { "one percent of a large use", 30'000'000'000, 30'300'000'000, true },
        { "below one percent", 30'000'000'000, 30'299'999'999, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpaceLensSnapshot s;
        s.scannedUse = c.scanned;
        // Capacity is twice the wanted use and the free part equals it, so the reported use comes
        // to 2n - n = n.
        s.applyDiskObservation({ {}, LensDiskUsage { c.newUse * 2, c.newUse, c.newUse, std::nullopt, false }, 5 });
        EXPECT_EQ(s.reportedUseChanged, c.changed);
        EXPECT_EQ(s.capacityRevision, 1);
        EXPECT_EQ(s.diskCheckedAt, 5.0);
    }
    SpaceLensSnapshot fresh;
    fresh.reportedUseChanged = true;
    fresh.applyDiskObservation({ {}, LensDiskUsage { 10, 5, 5, std::nullopt, false }, 1 });
    EXPECT_TRUE(fresh.reportedUseChanged) << "without an earlier use the flag keeps its value";
}

TEST(LensSnapshotOperations, GraftReplacesTheSubtreeAndKeepsTheOrder)
{
    auto s = build("/a", {
        { "/a", folderNode() },
        { "/a/b", folderNode(SpaceLensNode::NewItemBits & ~SpaceLensNode::Readable) },
        { "/a/b/x", fileNode(100, 4096, 1) },
        { "/a/b-c", fileNode(1, 4096, 2) },
    });
    // The unreadable /a/b has to make /a incomplete too, or the later check that the graft
    // restores Complete would prove nothing.
    markIncompleteFolders(s.tree, { "/a/b" }, "/a", {});
    s.coverage.record(LensScanCoverage::Kind::permission, "/a/b");
    // "/a/b-c" begins with the text "/a/b" but is not below it. The coverage entry and the issue
    // that name it must survive the graft, which a bare prefix test would get wrong.
    s.coverage.record(LensScanCoverage::Kind::permission, "/a/b-c/x");
    s.issues = { "Couldn't read /a/b", "Couldn't read /a/b/x and more", "Couldn't read /a/b-c now" };
    auto part = build("/a/b", {
        { "/a/b", folderNode() },
        { "/a/b/y", fileNode(30, 8192, 3) },
        { "/a/b/z", fileNode(20, 4096, 4) },
    });
    part.issues = { "from the part" };

    SpaceLensSnapshot unchanged = s;
    SpaceLensSnapshot wrongRoot = part;
    wrongRoot.root = "/a";
    // A part is refused when its root is the snapshot's own root or lies outside it, and a refused
    // graft leaves the revision at 0.
    EXPECT_FALSE(unchanged.graft(wrongRoot));
    wrongRoot.root = "/elsewhere";
    EXPECT_FALSE(unchanged.graft(wrongRoot));
    EXPECT_EQ(unchanged.treeRevision, 0);

    ASSERT_TRUE(s.graft(part));
    // "-" sorts before "/", so /a/b-c stands between /a/b and the files inside it. The grafted
    // paths therefore can't be inserted as one block after their folder.
    EXPECT_EQ(s.orderedPathTexts(), (std::vector<std::string> { "/a", "/a/b", "/a/b-c", "/a/b/y", "/a/b/z" }));
    EXPECT_FALSE(s.node("/a/b/x"));
    // The 100 bytes of x leave with the old subtree: 1 from b-c plus 30 and 20 from the part.
    EXPECT_EQ(s.rootNode()->bytes, 51u);
    EXPECT_EQ(s.rootNode()->allocatedBytes, 8192u + 4096 + 4096);
    EXPECT_TRUE(s.rootNode()->has(SpaceLensNode::Complete)) << "the only incomplete child became complete";
    EXPECT_EQ(s.issues, (std::vector<std::string> { "Couldn't read /a/b-c now", "from the part" }));
    EXPECT_EQ(s.coverage.groups.at(LensScanCoverage::Kind::permission).paths, std::vector<std::string> { "/a/b-c/x" });
    EXPECT_EQ(s.unreadableCount, 1);
    EXPECT_EQ(s.treeRevision, 1);

    // Grafting an empty folder must also take sizes away: the 50 bytes of y and z go and b-c's 1
    // remains.
    auto shrink = build("/a/b", { { "/a/b", folderNode() } });
    ASSERT_TRUE(s.graft(shrink));
    EXPECT_EQ(s.rootNode()->bytes, 1u);
}

TEST(LensSnapshotQueries, SortedChildrenBySizeThenNaturalName)
{
    // link shares inode 2 with big. Since big comes first in path order, it keeps the blocks and
    // link gets 0 on disk, although link has the largest logical size.
    auto s = build("/r", {
        { "/r", folderNode() },
        { "/r/file10", fileNode(5, 4096, 1) },
        { "/r/big", fileNode(9, 4096, 2) },
        { "/r/file9", fileNode(5, 4096, 3) },
        { "/r/link", fileNode(50, 4096, 2) },
    });
    std::vector<std::string> names;
    for (const auto& [id, node] : s.sortedChildren("/r", LensSizeBasis::logical))
        names.push_back(s.tree.path(id));
    // file9 and file10 tie at 5 bytes, so the number in the name is compared as a number: 9 before
    // 10, where plain text order would reverse them.
    EXPECT_EQ(names, (std::vector<std::string> { "/r/link", "/r/big", "/r/file9", "/r/file10" }));
    names.clear();
    for (const auto& [id, node] : s.sortedChildren("/r", LensSizeBasis::allocated))
        names.push_back(s.tree.path(id));
    EXPECT_EQ(names.back(), "/r/link") << "a later hard link counts 0 on disk";
    EXPECT_TRUE(s.sortedChildren("/r/big", LensSizeBasis::logical).empty());
}

TEST(LensDiskFigures, ReportedUseAndBreakdown)
{
    // More free space than capacity gives 0 instead of wrapping around in unsigned arithmetic.
    EXPECT_EQ((LensDiskUsage { 10, 20, 0, std::nullopt, false }).reportedUse(), 0u);
    EXPECT_EQ((LensDiskUsage { 100, 40, 0, std::nullopt, true }).reportedUse(), 60u);
    // Capacity minus free is 100 - 40 = 60, and the optional figure can lower that but not raise
    // it: 90 is held to 60, while 45 is taken as it is.
    EXPECT_EQ((LensDiskUsage { 100, 40, 0, 90, true }).reportedUse(), 60u);
    EXPECT_EQ((LensDiskUsage { 100, 40, 0, 45, true }).reportedUse(), 45u);
    // With the last flag false, the 45 is not used. The use stays at 60, which the 60 counted by
    // the scan matches exactly.
    const LensDiskBreakdown b { LensDiskUsage { 100, 40, 0, 45, false }, 60 };
    EXPECT_EQ(b.otherVolumes(), 0u);
    EXPECT_EQ(b.unaccounted(), 0u);
    EXPECT_EQ(b.overcount(), 0u);
    const LensDiskBreakdown shared { LensDiskUsage { 100, 40, 0, 45, true }, 30 };
    // Of the 60 in use, 45 belong to this volume, leaving 15 for others. The scan explains 30 of
    // those 45, so 15 stay unaccounted.
    EXPECT_EQ(shared.otherVolumes(), 15u);
    EXPECT_EQ(shared.accounted(), 30u);
    EXPECT_EQ(shared.unaccounted(), 15u);
    LensScanCoverage c;
    for (int i = 0; i < 3; ++i)
        c.record(LensScanCoverage::Kind::permission, "p");
    for (int i = 0; i < 2; ++i)
        c.record(LensScanCoverage::Kind::cloudOnly, "c");
    for (int i = 0; i < 7; ++i)
        c.record(LensScanCoverage::Kind::excluded, "e");
    // Three permission entries and two cloud-only ones count, even with repeated paths; the seven
    // excluded ones do not.
    EXPECT_EQ(c.unreadableCount(), 5);
}

TEST(LensScanRules, ThreadCountsExclusionsAndReserve)
{
    // Without a requested count, the results fit a third of the last argument held between 2 and
    // 4: 4 gives 2, 9 gives 3 and 16 gives 4. The flag brings it down to 1, and a request of 0 is
    // raised to 1.
    EXPECT_EQ(chooseLensThreadCount(std::nullopt, false, 4), 2);
    EXPECT_EQ(chooseLensThreadCount(std::nullopt, false, 6), 2);
    EXPECT_EQ(chooseLensThreadCount(std::nullopt, false, 9), 3);
    EXPECT_EQ(chooseLensThreadCount(std::nullopt, false, 16), 4);
    EXPECT_EQ(chooseLensThreadCount(std::nullopt, true, 16), 1);
    EXPECT_EQ(chooseLensThreadCount(0, false, 16), 1);
    // /a/b already covers /a/b/c, and /c lies outside the root, so one entry remains. In the next
    // case the exclusion above the root is kept because it covers the whole scan.
    EXPECT_EQ(outermostExclusions("/a", { "/a/b/c", "/a/b", "/c" }), std::vector<std::string> { "/a/b" });
    EXPECT_EQ(outermostExclusions("/x/y", { "/x" }), std::vector<std::string> { "/x" });
    EXPECT_EQ(lensReserveCount(std::nullopt), 0u);
    EXPECT_EQ(lensReserveCount(-3), 0u);
    // A known count gets a tenth more room, so 100 becomes 110. The result is capped at 50
    // million, and a missing or negative count reserves nothing.
    EXPECT_EQ(lensReserveCount(100), 110u);
    EXPECT_EQ(lensReserveCount(60'000'000), 50'000'000u);
    EXPECT_EQ(unstableFoldersIssue(0), std::nullopt);
    EXPECT_EQ(unstableFoldersIssue(1), "1 folder changed while it was being scanned; its totals are marked ≥.");
    EXPECT_EQ(unstableFoldersIssue(2), "2 folders changed while they were being scanned; their totals are marked ≥.");
}

// Ids are one byte: 0 stands for no name and 255 for any name that arrives once the table is full,
// leaving 1 to 254. The table is shared by the whole process and stays full after this test, so
// later new names also get 255.
TEST(SyncServiceTable, InternsUpTo254NamesThenFull)
{
    const uint8_t first = internSyncService("table-test-0");
    EXPECT_EQ(internSyncService("table-test-0"), first);
    EXPECT_EQ(internSyncService(""), 0);
    uint8_t last = 0;
    // 300 names exceed the room whatever was interned earlier, so the last one gets 255 in any
    // test order.
    for (int i = 1; i < 300; ++i)
        last = internSyncService("table-test-" + std::to_string(i));
    EXPECT_EQ(last, 255);
    EXPECT_EQ(syncServiceName(255), "a cloud service");
}

TEST(LensSnapshotOperations, RemovingTheRootTrashesEverythingAndSizesNeverGoBelowZero)
{
    auto s = build("/r", {
        { "/r", folderNode() },
        { "/r/a", fileNode(10, 4096, 1) },
    });
    s.node("/r")->bytes = 3; // smaller than the child, as after an earlier edit
    auto t = s;
    t.removeNodes({ "/r/a" }, false);
    // Subtracting the child's 10 from 3 would wrap to a huge unsigned number, so the size stops at
    // 0.
    EXPECT_EQ(t.rootNode()->bytes, 0u);
    EXPECT_EQ(t.trashedBytes, 0u);
    s.removeNodes({ "/r" }, true);
    EXPECT_EQ(s.trashedBytes, 4096u);
    EXPECT_TRUE(s.tree.empty());
    EXPECT_TRUE(s.orderedPaths.empty());
}

TEST(LensSnapshotOperations, GraftReplacesCoverageBelowTheFolder)
{
    auto s = build("/r", { { "/r", folderNode() }, { "/r/d", folderNode() } });
    s.coverage.record(LensScanCoverage::Kind::excluded, "/r/d/skip");
    s.hasExclusions = true;
    // The part recorded no exclusions of its own, so the old entry below /r/d goes and none
    // replaces it.
    auto part = build("/r/d", { { "/r/d", folderNode() }, { "/r/d/f", fileNode(1, 4096, 9) } });
    ASSERT_TRUE(s.graft(part));
    EXPECT_FALSE(s.hasExclusions) << "an emptied excluded group counts as none";
    EXPECT_TRUE(s.coverage.groups.count(LensScanCoverage::Kind::excluded)) << "emptied groups stay in the map";
}

TEST(LensAccounting, RecountRebuildsAStalePathList)
{
    auto s = build("/r", { { "/r", folderNode() }, { "/r/a", fileNode(1, 100, 1) }, { "/r/b", fileNode(1, 200, 2) } });
    // This drops /r/b from the list while its node stays in the tree. A recount that trusted the
    // list would miss its 200 bytes and give 100 instead of 300.
    s.orderedPaths.pop_back();
    s.recountAllocations();
    EXPECT_EQ(s.orderedPaths.size(), 3u);
    EXPECT_EQ(s.rootNode()->allocatedBytes, 300u);
}

// The facts few files have are kept apart from the node: every copy carries
// its own, and allocations compare by what they say, not how they hold it.
TEST(PackedAllocation, FactsKeptApartTravelWithCopiesAndCompareByValue)
{
    // Every field here differs from what a plain file would have, while plain sets just total and
    // data, equal to each other. Running both through the loop covers facts held apart and facts
    // held in the node.
    LensFileAllocation rare;
    rare.total = 8192;
    rare.data = 4096;
    rare.cloneID = 42;
    rare.fileID = 7;
    rare.physicalDevice = 3;
    rare.mayShareBlocks = true;
    LensFileAllocation plain;
    plain.total = 4096;
    plain.data = 4096;
    for (const auto& a : { rare, plain }) {
        SpaceLensNode n = fileNode(10, 0, 1);
        n.packed = PackedAllocation::pack(a);
        EXPECT_EQ(n.allocation(), a);

        SpaceLensNode copy = n;
        SpaceLensNode assigned;
        assigned = copy;
        // The change is made after assigned was taken from copy, so it would show up in n or
        // assigned if the copies shared their separate facts.
        copy.packed.setCloneID(43);
        EXPECT_EQ(n.allocation(), a) << "a copy's change stays in the copy";
        EXPECT_EQ(assigned.allocation(), a);
        EXPECT_EQ(assigned, n);
        EXPECT_NE(copy, n);

        SpaceLensNode moved = std::move(assigned);
        EXPECT_EQ(moved.allocation(), a);
    }
    // Set to what it would be anyway, a fact needs no room of its own and the
    // allocation still equals one that holds it apart.
    PackedAllocation held = PackedAllocation::pack(rare);
    // Data equal to total and the highest value for each id mean there is nothing special to
    // store, so these calls undo what rare added.
    held.setData(held.total);
    held.setCloneID(UINT64_MAX);
    held.setFileID(UINT64_MAX);
    held.setPhysicalDevice(UINT32_MAX);
    PackedAllocation plainForm = PackedAllocation::pack(plain);
    // The setters above leave total and flags alone, so these are copied across; otherwise 8192
    // against 4096 would make the two unequal for a reason unrelated to storage.
    plainForm.total = held.total;
    plainForm.flags = held.flags;
    EXPECT_EQ(held, plainForm);
}
