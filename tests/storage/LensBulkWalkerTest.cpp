#include "storage/LensBulkWalker.h"
#include "storage/StorageError.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>
#include <thread>

using namespace tarnel;

namespace {

LensBulkWalker::Entry folder(const std::string& name)
{
    LensBulkWalker::Entry e;
    e.name = name;
    e.node.stamp.mode = S_IFDIR | 0755;
    e.node.bits = SpaceLensNode::NewItemBits;
    e.descend = true;
    return e;
}

LensBulkWalker::Entry file(const std::string& name, uint64_t bytes)
{
    LensBulkWalker::Entry e;
    e.name = name;
    e.node.stamp.mode = S_IFREG | 0644;
    e.node.bytes = bytes;
    e.node.bits = SpaceLensNode::NewItemBits;
    e.node.hasPacked = true;
    e.node.packed.total = bytes * 2;
    return e;
}

struct Walk {
    LensBulkWalker walker;

    explicit Walk(std::vector<std::string> excluded = {})
        : walker(settings(std::move(excluded)))
    {
        SpaceLensNode root;
        root.stamp.mode = S_IFDIR | 0755;
        root.bits = SpaceLensNode::NewItemBits;
        walker.seed(root);
    }
    static LensBulkWalker::Settings settings(std::vector<std::string> excluded)
    {
        LensBulkWalker::Settings s;
        s.root = "/r";
        s.scanRoot = "/r";
        s.excludedRoots = std::move(excluded);
        return s;
    }
    // Records the entries of a folder the way a reader would after listing it.
    void absorb(const LensBulkWalker::Handout& h, std::vector<LensBulkWalker::Entry> entries,
        std::vector<std::string> excluded = {})
    {
        walker.absorbDirectory(h.path, h.id, h.depth, entries, excluded, {});
    }
};

} // namespace

TEST(LensBulkWalker, HandsOutShallowestFirstAndLastInFirstWithinADepth)
{
    Walk w;
    auto root = w.walker.nextDirectory();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->path, "/r");
    w.absorb(*root, { folder("a"), folder("b"), file("f", 3) });
    auto first = w.walker.nextDirectory(&*root);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path, "/r/b");
    EXPECT_EQ(first->depth, 1);
    w.absorb(*first, { folder("deep") });
    auto second = w.walker.nextDirectory(&*first);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->path, "/r/a") << "depth 1 before depth 2";
    w.absorb(*second, {});
    auto third = w.walker.nextDirectory(&*second);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->path, "/r/b/deep");
    w.absorb(*third, { file("g", 10) });
    EXPECT_FALSE(w.walker.nextDirectory(&*third));
    EXPECT_TRUE(w.walker.finished());

    auto collected = w.walker.collect();
    EXPECT_EQ(collected.visited, 5);
    EXPECT_EQ(collected.tree.node("/r")->bytes, 0u) << "folder sums are dropped for the driver's pass";
    EXPECT_EQ(collected.tree.node("/r/b/deep/g")->bytes, 10u);
    EXPECT_EQ(collected.tree.node("/r")->allocatedBytes, 26u) << "running allocated totals reach the root";
}

TEST(LensBulkWalker, ExclusionsAreRecordedOnceAndMarkEveryHoldingFolder)
{
    Walk w({ "/r/x", "/" });
    auto root = w.walker.nextDirectory();
    w.absorb(*root, { folder("a") }, { "/r/x" });
    auto a = w.walker.nextDirectory(&*root);
    w.absorb(*a, {}, { "/r/x", "/" });
    EXPECT_FALSE(w.walker.nextDirectory(&*a));
    auto c = w.walker.collect();
    EXPECT_EQ(c.coverage.groups.at(LensScanCoverage::Kind::excluded).paths,
        (std::vector<std::string> { "/r/x", "/r" })) << "an exclusion containing the root is entered as the root";
    for (const char* p : { "/r", "/r/a" }) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(c.tree.node(p)->has(SpaceLensNode::ContainsExcluded));
        EXPECT_FALSE(c.tree.node(p)->has(SpaceLensNode::WholeSelectable));
    }
}

TEST(LensBulkWalker, StalledParentsDeferTheirFoldersAndGiveUpWhenStallsGoOn)
{
    struct Case {
        const char* name;
        int tries;
        int stalls;
        bool opened;
    };
    const std::vector<Case> cases {
        { "stalls 3 of 6 tries", 6, 3, false },
        { "stalls 3 of 7 tries", 7, 3, true },
        { "stalls 2", 2, 2, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Walk w;
        auto root = w.walker.nextDirectory();
        w.absorb(*root, { folder("p") });
        auto p = w.walker.nextDirectory(&*root);
        w.absorb(*p, { folder("k1"), folder("k2") });
        // Shape the gate: stalls first, then quick opens to reach the tries.
        for (int i = 0; i < c.stalls; ++i)
            w.walker.recordOpen("/r/p/s" + std::to_string(i), true, 1.2);
        for (int i = c.stalls; i < c.tries; ++i)
            w.walker.recordOpen("/r/p/q" + std::to_string(i), false, 0.01);
        EXPECT_EQ(w.walker.gated().at("/r/p").tries, c.tries);
        EXPECT_EQ(w.walker.gated().at("/r/p").stalls, c.stalls);
        auto next = w.walker.nextDirectory(&*p);
        if (c.opened) {
            ASSERT_TRUE(next);
            EXPECT_TRUE(next->deferred);
            EXPECT_EQ(next->path, "/r/p/k2");
        } else {
            EXPECT_FALSE(next) << "both deferred folders are given up";
            const auto issues = w.walker.issues();
            ASSERT_EQ(issues.size(), 1u);
            EXPECT_EQ(issues[0],
                "Linux didn't answer Tarnel's permission requests for 2 folders (such as k2, k1), so they "
                "weren't read. Check that you may read them, then scan again to include them.");
        }
    }
}

TEST(LensBulkWalker, SlowSuccessfulOpensResetStallsAndUngatedParentsRecordNothing)
{
    Walk w;
    w.walker.recordOpen("/r/a/b", false, 5.0);
    EXPECT_TRUE(w.walker.gated().empty());
    w.walker.recordOpen("/r/a/b", true, 0.0);
    w.walker.recordOpen("/r/a/c", false, 0.2);
    EXPECT_EQ(w.walker.gated().at("/r/a").stalls, 1);
    w.walker.recordOpen("/r/a/d", false, 1.0);
    EXPECT_EQ(w.walker.gated().at("/r/a").stalls, 0);
    EXPECT_EQ(w.walker.gated().at("/r/a").tries, 3);
}

TEST(LensBulkWalker, CancelWakesWaitingWorkersAndRunThrows)
{
    Walk w;
    auto root = w.walker.nextDirectory();
    std::thread waiter([&] { EXPECT_FALSE(w.walker.nextDirectory()); });
    // The waiter blocks: the root is still active and nothing is queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    w.walker.cancel();
    waiter.join();
    EXPECT_FALSE(w.walker.nextDirectory(&*root));
}

TEST(LensBulkWalker, AFolderReplacedBeforeItsReadIsReportedNotOpened)
{
    Walk w;
    LensBulkWalker::Handout h;
    h.path = "/nonexistent-tarnel-folder";
    h.recorded = SpaceLensNode {};
    std::vector<char> buffer;
    w.walker.readDirectory(h, buffer);
    EXPECT_EQ(w.walker.issues(), std::vector<std::string> {
        StorageError::describe(StorageError::Kind::replaced, "/nonexistent-tarnel-folder") });
}

TEST(LensBulkWalker, LargePreviewsOneAfterAnotherHoldTheWalksFigures)
{
    // Previews of many thousand entries, several in turn from one walk: each holds the
    // names and sizes the walk recorded, however the room it is built in was reused.
    Walk w;
    auto root = w.walker.nextDirectory();
    ASSERT_TRUE(root);
    w.absorb(*root, { folder("a"), folder("b") });
    std::map<std::string, uint64_t> expected;
    auto next = w.walker.nextDirectory(&*root);
    for (int f = 0; f < 2; ++f) {
        ASSERT_TRUE(next);
        std::vector<LensBulkWalker::Entry> files;
        for (int i = 0; i < 7000; ++i) {
            const std::string name = "file-with-a-longer-name-" + std::to_string(f) + "-" + std::to_string(i);
            files.push_back(file(name, uint64_t(f * 10000 + i + 1)));
            expected[next->path + "/" + name] = uint64_t(f * 10000 + i + 1);
        }
        w.absorb(*next, files);
        next = w.walker.nextDirectory(&*next);
    }
    for (size_t limit : { size_t(40000), size_t(12000), size_t(40000) }) {
        auto preview = w.walker.preview(std::nullopt, 5, limit);
        const size_t files = std::min(limit, expected.size() + 3) - 3;
        size_t seen = 0;
        for (const auto& [path, bytes] : expected) {
            const SpaceLensNode* node = preview.node(path);
            if (!node)
                continue;
            ++seen;
            EXPECT_EQ(node->bytes, bytes) << path;
            EXPECT_EQ(node->packed.total, bytes * 2) << path;
        }
        EXPECT_EQ(seen, files) << "limit " << limit;
        EXPECT_EQ(preview.tree.nodeCount(), files + 3);
    }
}

TEST(LensBulkWalker, PreviewIsBoundedAndFollowsTheFocus)
{
    Walk w;
    auto h = w.walker.nextDirectory();
    std::vector<LensBulkWalker::Entry> wide;
    for (int i = 0; i < 30; ++i)
        wide.push_back(file("f" + std::to_string(i), 1));
    wide.push_back(folder("d1"));
    w.absorb(*h, wide);
    // A chain eight levels deep below d1.
    std::string path = "/r";
    auto next = w.walker.nextDirectory(&*h);
    for (int level = 1; level <= 8; ++level) {
        ASSERT_TRUE(next);
        w.absorb(*next, { folder("d" + std::to_string(level + 1)), file("x", 1) });
        next = w.walker.nextDirectory(&*next);
    }
    const std::string focus = "/r/d1/d2/d3/d4/d5/d6/d7/d8";
    auto plain = w.walker.preview(std::nullopt, 5, 40000);
    EXPECT_TRUE(plain.node("/r/d1/d2/d3/d4/d5"));
    EXPECT_FALSE(plain.node("/r/d1/d2/d3/d4/d5/d6"));
    auto focused = w.walker.preview(focus, 5, 40000);
    EXPECT_TRUE(focused.node("/r/d1/d2/d3/d4/d5/d6/d7"));
    EXPECT_FALSE(focused.node("/r/d1/d2/d3/d4/d5/d6/d7")->has(SpaceLensNode::Complete));
    EXPECT_TRUE(focused.node(focus + "/d9"));
    EXPECT_EQ(focused.treeRevision, 2);
    EXPECT_EQ(focused.id, plain.id);
    auto outside = w.walker.preview("/elsewhere", 5, 40000);
    EXPECT_EQ(outside.tree.nodeCount(), plain.tree.nodeCount());
    auto small = w.walker.preview(std::nullopt, 5, 10);
    EXPECT_EQ(small.tree.nodeCount(), 10u);
    const auto* kids = small.tree.children(small.tree.find("/r"));
    ASSERT_TRUE(kids);
    EXPECT_EQ(kids->size(), 9u) << "the child list is pruned to the copied nodes";
    // Every folder the preview lists on the way down to the focus lists the next one.
    for (std::string p = "/r/d1/d2/d3/d4/d5"; p != "/r"; p = p.substr(0, p.rfind('/'))) {
        const auto* list = focused.tree.children(focused.tree.find(p.substr(0, p.rfind('/'))));
        ASSERT_TRUE(list) << p;
        EXPECT_NE(std::find(list->begin(), list->end(), focused.tree.find(p)), list->end()) << p;
    }
    // "/" and the base of relative paths aside, the preview holds the paths of its nodes only.
    EXPECT_EQ(small.tree.paths().size(), 2 + small.tree.nodeCount());
    EXPECT_EQ(focused.tree.paths().size(), 2 + focused.tree.nodeCount());
}
