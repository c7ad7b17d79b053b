/*
 * Builds small in-memory scans and checks how they become sunburst segments, capacity arcs, list
 * steps and cut-down previews. The Tree helper adds nodes and rolls their sizes up to "/r", so the
 * tests can work out angles and bytes by hand. Segments from sunburstSegments then feed the later
 * stages: LensSegmentIndex resolves a path to the segment that stands for it, and openFolders
 * turns a drawn map into the folder list previewShownPart needs. The preview tests compare the map
 * and list before and after the cut, so a cut that drops too much shows as a difference.
 */
#include "storage/LensSunburst.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sys/stat.h>

using namespace tarnel;

namespace {

constexpr double Pi = std::numbers::pi;

// An in-memory scan rooted at "/r" that touches no disk. The loop in add ends only when it reaches
// "/r", so each path given must lie below that root.
struct Tree {
    SpaceLensSnapshot s;

    Tree() { s.root = "/r"; add("/r", true, 0); }
    // Ancestors have to be added before what they hold, because the size of a new node is added to
    // each of them through the pointer node() returns. With "/r/a" in place, adding "/r/a/x" with
    // 75 bytes raises both "/r/a" and "/r" by 75.
    void add(const std::string& path, bool isFolder, uint64_t size, uint16_t extraBits = 0)
    {
        SpaceLensNode n;
        n.stamp.mode = isFolder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
        n.bytes = size;
        n.allocatedBytes = size;
        n.bits = uint16_t(SpaceLensNode::NewItemBits | extraBits);
        const PathId id = s.tree.setNode(path, n);
        // The root has no parent inside the tree, so it is neither listed as a child nor added to
        // its own size.
        if (path != "/r") {
            const std::string parent = path.substr(0, path.rfind('/'));
            s.tree.childrenFor(s.tree.intern(parent)).push_back(id);
            for (std::string p = parent;; p = p.substr(0, p.rfind('/'))) {
                s.tree.node(p)->bytes += size;
                s.tree.node(p)->allocatedBytes += size;
                if (p == "/r")
                    break;
            }
        }
    }
    std::vector<LensSunburstSegment> ring(const std::string& folder, int budget = 100, double minAngle = 0)
    {
        // From -Pi / 2 to 3 * Pi / 2 is one full turn, so a segment's end can be checked as its
        // share of 2 * Pi.
        return sunburstRing(folder, 1, std::nullopt, budget, s, LensSizeBasis::logical, 4, -Pi / 2, 3 * Pi / 2, minAngle);
    }
};

} // namespace

TEST(LensSunburstRing, WideFoldersKeep47ItemsAndOneGroupToTheEnd)
{
    Tree t;
    // Sizes fall from 1000 to 901 while the three-digit names rise from f100 to f199, so size
    // order and name order agree and the expected positions follow directly.
    for (int i = 0; i < 100; ++i)
        t.add("/r/f" + std::to_string(100 + i), false, uint64_t(1000 - i));
    auto ring = t.ring("/r");
    ASSERT_EQ(ring.size(), 48u);
    EXPECT_EQ(ring[0].path, "/r/f100");
    EXPECT_EQ(ring[46].path, "/r/f146");
    EXPECT_EQ(ring[47].kind, LensSunburstSegment::Kind::smallerItems);
    EXPECT_EQ(ring[47].id, "sunburst-small:/r");
    // 100 files less the 47 shown on their own leaves 53 in the group.
    EXPECT_EQ(ring[47].members.size(), 53u);
    // The group closes the circle exactly, with no gap left by rounding.
    EXPECT_DOUBLE_EQ(ring[47].end, 3 * Pi / 2);
    EXPECT_EQ(sunburstTitle(ring[47], &t.s), "53 smaller items");
    EXPECT_EQ(sunburstTitle(ring[0], &t.s), "f100");
}

TEST(LensSunburstRing, CandidatesAnglesAndTies)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, uint64_t>> files;
        double minAngle;
        std::vector<std::string> items; // paths of item segments in order
        size_t groupMembers;
    };
    // A minimum angle of 10 radians is more than a full turn of about 6.28, so no child can reach
    // it: two children fall into the group together, while a lone child is still drawn. A child of
    // zero bytes is left out altogether and does not count as a group member either.
    const std::vector<Case> cases {
        { "all below the minimum angle", { { "/r/a", 1 }, { "/r/b", 1 } }, 10, {}, 2 },
        { "one child always shows", { { "/r/a", 1 } }, 10, { "/r/a" }, 0 },
        { "equal sizes by path", { { "/r/b", 5 }, { "/r/a", 5 } }, 0, { "/r/a", "/r/b" }, 0 },
        { "empty children get nothing", { { "/r/a", 0 }, { "/r/b", 3 } }, 0, { "/r/b" }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        for (const auto& [p, size] : c.files)
            t.add(p, false, size);
        auto ring = t.ring("/r", 100, c.minAngle);
        std::vector<std::string> items;
        size_t members = 0;
        // A ring holds at most one group here, so its member count is assigned and not summed;
        // without a group it stays 0.
        for (const auto& s : ring) {
            if (s.kind == LensSunburstSegment::Kind::item)
                items.push_back(*s.path);
            else
                members = s.members.size();
        }
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(members, c.groupMembers);
    }
    Tree t;
    // The inspection-only child is the larger one, 9 bytes against 1, so its absence can't be put
    // down to its size.
    t.add("/r/link", false, 9, SpaceLensNode::InspectionOnly);
    t.add("/r/a", false, 1);
    EXPECT_EQ(t.ring("/r").size(), 1u) << "inspection-only children get no segment";
    EXPECT_TRUE(t.ring("/r", 0).empty());
}

TEST(LensSunburstLayout, UnaccountedSpaceTakesTheRestOfTheFirstRing)
{
    Tree t;
    t.add("/r/a", true, 0);
    t.add("/r/a/x", false, 75'000'000'000);
    // 500 billion in total less 400 billion free makes 100 billion used, of which the scan
    // explains 75 billion. The folder therefore gets three quarters of the turn, -Pi / 2 + 1.5 *
    // Pi = Pi, and the other 25 billion fills the last quarter.
    t.s.diskUsage = LensDiskUsage { 500'000'000'000, 400'000'000'000, 400'000'000'000, std::nullopt, false };
    auto segments = sunburstSegments(t.s, "/r", 4, 512, LensSizeBasis::allocated, 0.018);
    ASSERT_GE(segments.size(), 3u);
    EXPECT_DOUBLE_EQ(segments[0].end, Pi);
    EXPECT_EQ(segments[1].kind, LensSunburstSegment::Kind::unaccounted);
    EXPECT_EQ(segments[1].bytes, 25'000'000'000u);
    EXPECT_DOUBLE_EQ(segments[1].end, 3 * Pi / 2);
    EXPECT_EQ(sunburstTitle(segments[1], &t.s), "Not accounted for");
    EXPECT_EQ(segments[2].path, "/r/a/x");
    // The branch names the first-ring folder a deeper segment descends from, not its direct parent
    // in general; here the two are the same.
    EXPECT_EQ(segments[2].branch, "/r/a");

    auto logical = sunburstSegments(t.s, "/r", 4, 512, LensSizeBasis::logical, 0.018);
    // Disk figures are about allocated space, so the logical basis has nothing to compare them
    // with and the scanned folder takes the whole ring.
    EXPECT_DOUBLE_EQ(logical[0].end, 3 * Pi / 2);
    for (const auto& s : logical)
        EXPECT_NE(s.kind, LensSunburstSegment::Kind::unaccounted);
    EXPECT_TRUE(sunburstSegments(t.s, "/r/missing", 4, 512, LensSizeBasis::logical, 0.018).empty());
}

TEST(LensSunburstLayout, TheBudgetBoundsDeepTrees)
{
    Tree t;
    // 20 folders of 20 folders of 5 files make 2420 nodes below the root, far beyond the budget of
    // 100 segments.
    for (int a = 0; a < 20; ++a) {
        const std::string fa = "/r/a" + std::to_string(a);
        t.add(fa, true, 0);
        for (int b = 0; b < 20; ++b) {
            const std::string fb = fa + "/b" + std::to_string(b);
            t.add(fb, true, 0);
            for (int c = 0; c < 5; ++c)
                t.add(fb + "/c" + std::to_string(c), false, 1000);
        }
    }
    auto segments = sunburstSegments(t.s, "/r", 4, 100, LensSizeBasis::logical, 0.0001);
    EXPECT_LE(segments.size(), 100u);
    std::set<std::string> paths;
    for (const auto& s : segments) {
        if (s.path) {
            EXPECT_TRUE(paths.insert(*s.path).second) << "no two segments share a path";
        }
    }
    EXPECT_TRUE(segments.back().terminal);

    const LensSegmentIndex index(segments);
    // Nothing is scanned at this path, so the lookup has to climb to a drawn ancestor. The rfind
    // with position 0 is a prefix test, and "/r/a0" is a prefix of no other top folder, since a10
    // to a19 start with "/r/a1".
    auto found = segmentForPath("/r/a0/b0/c0/deeper", segments, index);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->path && found->path->rfind("/r/a0", 0) == 0);
    EXPECT_FALSE(segmentForPath("/elsewhere/x", segments, index));
}

TEST(LensMemberPaths, AnswersForItsFolderChildrenAloneAndCopiesShareUntilChanged)
{
    LensMemberPaths group;
    // Children given by folder and name must answer to their joined path, the same as a path added
    // whole.
    group.addChild("/r/big", "a.bin");
    group.addChild("/r/big", "b.bin");
    group.push_back("/elsewhere/c"); // another folder's child is kept whole
    LensMemberPaths atRoot { "/x" };
    // Near misses matter most here: something below a member, the shared folder itself, the folder
    // with a trailing slash, and "/r/bigger", which merely starts with the same letters. A
    // root-level "/x" checks the join where the folder is "/" alone.
    struct Case {
        const LensMemberPaths* members;
        const char* path;
        size_t expected;
    } cases[] = {
        { &group, "/r/big/a.bin", 1 }, { &group, "/r/big/b.bin", 1 }, { &group, "/elsewhere/c", 1 },
        { &group, "/r/big/c.bin", 0 }, { &group, "/r/big/a.bin/inner", 0 }, { &group, "/r/big", 0 },
        { &group, "/r/bigger/a.bin", 0 }, { &group, "/r/big/", 0 }, { &atRoot, "/x", 1 }, { &atRoot, "/y", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.members->count(c.path), c.expected) << c.path;
    EXPECT_EQ(group.size(), 3u);

    LensMemberPaths copy = group;
    EXPECT_EQ(copy, group);
    copy.addChild("/r/big", "d.bin");
    EXPECT_EQ(copy.count("/r/big/d.bin"), 1u);
    EXPECT_EQ(group.count("/r/big/d.bin"), 0u) << "the copy changed alone";
    EXPECT_FALSE(copy == group);
    // One side was built from whole paths and the other from a folder and names, so equality can't
    // depend on how members are stored.
    EXPECT_EQ((LensMemberPaths { "/r/big/a.bin", "/r/big/b.bin", "/elsewhere/c" }), group) << "equal by content";
}

TEST(LensSunburstLayout, PathsInAGroupFindTheGroup)
{
    Tree t;
    // With 47 places for single items, 13 of the 60 equal files are grouped. f59 comes 56th in
    // plain name order and last in numeric order, so it is in the group either way.
    for (int i = 0; i < 60; ++i)
        t.add("/r/f" + std::to_string(i), false, 100);
    auto segments = sunburstSegments(t.s, "/r", 4, 512, LensSizeBasis::logical, 0.018);
    const LensSegmentIndex index(segments);
    auto found = segmentForPath("/r/f59", segments, index);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->kind, LensSunburstSegment::Kind::smallerItems);
}

TEST(LensCapacity, ArcsFollowTheDiskFigures)
{
    Tree t;
    t.s.diskUsage = LensDiskUsage { 500, 200, 200, std::nullopt, false };
    auto arcs = capacityArcs(t.s, "/r");
    ASSERT_EQ(arcs.size(), 2u);
    EXPECT_EQ(arcs[0].kind, LensCapacityArc::Kind::used);
    // 500 less 200 is 300 used, which is 0.6 of the disk and so 1.2 * Pi of the circle.
    EXPECT_NEAR(arcs[0].end, -Pi / 2 + 1.2 * Pi, 1e-12);
    EXPECT_NEAR(arcs[1].end, 3 * Pi / 2, 1e-12);
    // With a fourth figure of 250 the 300 used bytes split into arcs of 250 and 50, and the free
    // space makes the third.
    t.s.diskUsage = LensDiskUsage { 500, 200, 200, 250, true };
    arcs = capacityArcs(t.s, "/r");
    ASSERT_EQ(arcs.size(), 3u);
    EXPECT_EQ(arcs[0].bytes, 250u);
    EXPECT_EQ(arcs[1].bytes, 50u);
    EXPECT_TRUE(capacityArcs(t.s, "/r/other").empty());
}

TEST(LensSteppedIndex, MovesWithinTheList)
{
    // The arguments are the row count, the current row and the step. Steps past either end stop at
    // the last or first row; with no current row a step forward starts at the first and a step
    // back at the last, and an empty list has no row to give.
    EXPECT_EQ(steppedIndex(3, 1, 1), 2u);
    EXPECT_EQ(steppedIndex(3, 2, 1), 2u);
    EXPECT_EQ(steppedIndex(3, 0, -1), 0u);
    EXPECT_EQ(steppedIndex(3, 0, 10), 2u);
    EXPECT_EQ(steppedIndex(3, std::nullopt, 1), 0u);
    EXPECT_EQ(steppedIndex(3, std::nullopt, -1), 2u);
    EXPECT_EQ(steppedIndex(3, 7, -1), 2u) << "a current row no longer there starts from the end";
    EXPECT_EQ(steppedIndex(0, 0, 1), std::nullopt);
}

namespace {

// A preview six levels deep: two large folders with wide and narrow subtrees, and a crowd
// of small folders that the map draws only as a group.
Tree deepPreview()
{
    Tree t;
    t.s.isPreview = true;
    t.s.id = "preview";
    t.s.treeRevision = 7;
    for (const std::string top : { "/r/big", "/r/other" }) {
        t.add(top, true, 0);
        for (int i = 0; i < 4; ++i) {
            const std::string mid = top + "/m" + std::to_string(i);
            t.add(mid, true, 0);
            for (int j = 0; j < 3; ++j) {
                const std::string low = mid + "/l" + std::to_string(j);
                t.add(low, true, 0);
                const std::string deep = low + "/d";
                t.add(deep, true, 0);
                t.add(deep + "/e", true, 0);
                // Sizes differ by branch and by folder, 1000 to 1002 under m0 and 4000 to 4002
                // under m3, so sibling folders are drawn wide and narrow in a settled order.
                t.add(deep + "/e/f", false, uint64_t(1000 * (i + 1) + j));
                t.add(low + "/g", false, 500);
            }
        }
    }
    t.add("/r/crowd", true, 0);
    // The crowd totals 600 of the root's 112624 bytes, about 0.033 radians, which is wide enough
    // to draw at a minimum of 0.018. Each of its 200 folders would get about 0.00017, so they
    // appear only as a group.
    for (int i = 0; i < 200; ++i) {
        t.add("/r/crowd/c" + std::to_string(i), true, 0);
        t.add("/r/crowd/c" + std::to_string(i) + "/x", false, 3);
    }
    t.add("/r/loose", false, 40000);
    return t;
}

std::vector<std::string> openFolders(const std::vector<LensSunburstSegment>& map, const std::string& centre,
    const std::string& listed)
{
    // A folder counts as open when its children are visible: the centre, the listed folder and
    // each item with a further ring drawn outside it. A terminal item shows no children, so
    // leaving it out is what lets its contents go. The centre and the listed folder may be the
    // same path twice.
    std::vector<std::string> open { centre, listed };
    for (const auto& segment : map)
        if (segment.kind == LensSunburstSegment::Kind::item && !segment.terminal && segment.path)
            open.push_back(*segment.path);
    return open;
}

} // namespace

TEST(LensPreviewPart, KeepsWhatTheMapAndTheListShowAndLetsTheRestGo)
{
    const Tree t = deepPreview();
    struct Case {
        const char* name;
        std::string centre, listed;
        std::vector<std::string> gone; // paths the part no longer holds
    };
    // Four rings from "/r" reach as far as "/r/big/m0/l0/d", so its child "e" may go unless "d" is
    // the folder being listed, as in the second case. Grouped folders such as "/r/crowd/c0" are
    // still needed as group members when centred on the root, but their contents are not.
    const std::vector<Case> cases {
        { "from the root", "/r", "/r", { "/r/big/m0/l0/d/e", "/r/big/m0/l0/d/e/f", "/r/crowd/c0/x" } },
        { "a folder listed beyond the rings", "/r", "/r/big/m3/l2/d", { "/r/big/m0/l0/d/e", "/r/crowd/c5/x" } },
        { "centred below the root", "/r/big/m1", "/r/big/m1", { "/r/other/m0/l0", "/r/crowd/c0" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto map = sunburstSegments(t.s, c.centre, 4, 512, LensSizeBasis::logical, 0.018);
        const auto part = previewShownPart(t.s, openFolders(map, c.centre, c.listed));
        ASSERT_TRUE(part);
        EXPECT_LT(part->tree.nodeCount(), t.s.tree.nodeCount());
        for (const auto& path : c.gone)
            EXPECT_FALSE(part->node(path)) << path;
        // The map, the list and what the location shows are as they were.
        EXPECT_EQ(sunburstSegments(*part, c.centre, 4, 512, LensSizeBasis::logical, 0.018), map);
        const auto before = t.s.sortedChildren(c.listed, LensSizeBasis::logical);
        const auto after = part->sortedChildren(c.listed, LensSizeBasis::logical);
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) {
            // Path ids are resolved in the table of the tree they came from, so the two lists are
            // compared by name.
            EXPECT_EQ(part->tree.paths().name(after[i].first), t.s.tree.paths().name(before[i].first));
            EXPECT_EQ(*after[i].second, *before[i].second);
        }
        // The root keeps its full size although nodes below it were dropped, otherwise shares and
        // titles would shift.
        EXPECT_EQ(*part->rootNode(), *t.s.rootNode());
        EXPECT_EQ(part->id, "preview");
        EXPECT_EQ(part->treeRevision, 7);
        EXPECT_TRUE(part->isPreview);
    }
}

TEST(LensPreviewPart, NothingToMakeWhenEverythingIsOnScreenOrNothingIsKnown)
{
    Tree small;
    small.add("/r/a", true, 0);
    small.add("/r/a/f", false, 10);
    // Both folders of the tree are open, so a cut would drop nothing and no part is made.
    EXPECT_FALSE(previewShownPart(small.s, { "/r", "/r/a" })) << "the whole preview is shown";
    const Tree t = deepPreview();
    const auto outside = previewShownPart(t.s, { "/elsewhere", "/rest" });
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->tree.nodeCount(), 1u) << "folders outside the root open nothing below it";
    // A whole-disk scan: the root is "/" itself.
    SpaceLensSnapshot disk;
    // Tree can't build this one, since its loop stops only at "/r". The parent is cut at no less
    // than one character: "/home" has its slash at 0 and yields "/", "/home/me" has it at 5 and
    // yields "/home".
    disk.root = "/";
    SpaceLensNode folder;
    folder.stamp.mode = S_IFDIR | 0755;
    disk.tree.setNode("/", folder);
    for (const std::string path : { "/home", "/home/me", "/usr" })
        disk.tree.childrenFor(disk.tree.intern(path.substr(0, std::max<size_t>(path.rfind('/'), 1))))
            .push_back(disk.tree.setNode(path, folder));
    const auto whole = previewShownPart(disk, { "/" });
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->node("/home"));
    EXPECT_TRUE(whole->node("/usr"));
    EXPECT_FALSE(whole->node("/home/me"));
    // The nodes are all still there; only the root path now names none of them.
    SpaceLensSnapshot rootless = t.s;
    rootless.root = "/gone";
    EXPECT_FALSE(previewShownPart(rootless, { "/gone" })) << "a preview without its root node is kept whole";
}
