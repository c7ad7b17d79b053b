/*
 * Checks how a flat listing of cloud entries becomes a snapshot tree under a made-up path for the
 * account. buildCloudTree links entries by parent id, starting from the given root id, makes names
 * unique within a folder and adds sizes up towards the root. Entries whose parent is unknown go
 * into a group of their own. The helpers file and folder make the entries, and childNames reads a
 * folder back in tree order.
 */
#include "cloud/CloudTree.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {

// The id is copied and not moved, because the remote id and the link are built from it further
// down. They differ from the id, so a test can tell which one was used.
CloudEntry file(std::string id, std::optional<std::string> parent, std::string name, uint64_t size)
{
    CloudEntry entry;
    entry.id = id;
    entry.parentID = std::move(parent);
    entry.name = std::move(name);
    entry.size = size;
    entry.remoteID = "r-" + id;
    entry.webURL = "https://example.com/" + id;
    return entry;
}

CloudEntry folder(std::string id, std::optional<std::string> parent, std::string name)
{
    CloudEntry entry = file(std::move(id), std::move(parent), std::move(name), 0);
    // Built on file, so a folder also has a remote id and a link.
    entry.isFolder = true;
    entry.size = 4096; // what a service may say for a folder; never counted
    return entry;
}

const CloudAccount Ann { CloudService::googleDrive, "ann", "Ann", std::nullopt, std::nullopt };
// Has to match the path that the account above leads to. Change the two together.
const std::string Root = "/.tarnel-cloud/googleDrive/ann";

std::vector<std::string> childNames(const SpaceLensSnapshot& snapshot, const std::string& path)
{
    std::vector<std::string> names;
    // A node without children has no list at all, so the pointer is checked before the loop.
    const auto* children = snapshot.tree.children(snapshot.tree.find(path));
    if (!children)
        return names;
    for (PathId id : *children)
        names.emplace_back(snapshot.tree.paths().name(id));
    return names;
}

} // namespace

TEST(CloudTree, AccountPathsAreOneSafeComponent)
{
    struct Case {
        const char* name;
        CloudAccount account;
        std::string path;
    };
    // An id or name becomes a single path component. A lone dot gets an underscore, and a slash
    // becomes the similar character U+2215, since either would change the path's structure. A NUL
    // is dropped; its string needs the explicit length, or it would end at the "a".
    const Case cases[] = {
        { "id", { CloudService::box, "123", "n", {}, {} }, "/.tarnel-cloud/box/123" },
        { "name for an empty id", { CloudService::dropbox, "", "ann@example.com", {}, {} },
            "/.tarnel-cloud/dropbox/ann@example.com" },
        { "a dot", { CloudService::oneDrive, "", ".", {}, {} }, "/.tarnel-cloud/oneDrive/_." },
        { "slashes", { CloudService::box, "a/b", "n", {}, {} }, "/.tarnel-cloud/box/a\u2215b" },
        { "NUL", { CloudService::box, std::string("a\0b", 3), "n", {}, {} }, "/.tarnel-cloud/box/ab" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cloudLensPath(c.account), c.path);
    }
}

TEST(CloudTree, NamesAreUniquePerFolderWhateverTheirCase)
{
    // Names are compared without case, also beyond ASCII, and the later entry gives way. "photos"
    // becomes "photos (2)" and "PHOTOS" becomes "PHOTOS (3)". The entry really named "Photos (2)"
    // then meets a taken name and becomes "Photos (2) (2)".
    const auto snapshot = buildCloudTree(Ann, "ROOT",
        { file("1", "ROOT", "Photos", 1), file("2", "ROOT", "photos", 2), file("3", "ROOT", "PHOTOS", 3),
            file("4", "ROOT", "a/b", 4), file("5", "ROOT", "", 5), file("6", "ROOT", "..", 6),
            file("7", "ROOT", "Photos (2)", 7), file("8", "ROOT", "ÄPFEL", 8), file("9", "ROOT", "äpfel", 9) },
        100);
    EXPECT_EQ(childNames(snapshot, Root),
        (std::vector<std::string> { "Photos", "photos (2)", "PHOTOS (3)", "a\u2215b", "_", "_..", "Photos (2) (2)", "ÄPFEL",
            "äpfel (2)" }));
    // The sizes 1 to 9 add up to 45, so renaming lost no entry.
    EXPECT_EQ(snapshot.rootNode()->bytes, 45u);
}

TEST(CloudTree, BuildsTheSnapshotOfAListing)
{
    CloudEntry dated = file("f2", "d1", "b.txt", 20);
    // The fraction is dropped in the tree, where the stamp reads 1.
    dated.modified = 1.9;
    dated.quotaBytes = 0; // a Google document counts nothing against the quota
    CloudEntry plainLink = file("f3", "d2", "c.txt", 30);
    // Not https, so the tree must leave this link out.
    plainLink.webURL = "http://example.com/c";
    // One listing with the awkward cases together: f1 appears twice, x lies below a file, c1 and
    // c2 contain each other, o1 names an unknown parent and o2 has none.
    const auto snapshot = buildCloudTree(Ann, "ROOT",
        { folder("d1", "ROOT", "Docs"), file("f1", "ROOT", "a.txt", 10), dated, folder("d2", "d1", "Deep"), plainLink,
            file("f1", "d2", "again", 99), file("x", "f1", "below a file", 5), folder("c1", "c2", "loop1"),
            folder("c2", "c1", "loop2"), file("o1", "MISSING", "orphan", 7), file("o2", std::nullopt, "no parent", 8) },
        500);
    EXPECT_EQ(snapshot.root, Root);
    EXPECT_TRUE(snapshot.includesHidden);
    EXPECT_EQ(snapshot.date, 500);
    ASSERT_TRUE(snapshot.cloud);
    EXPECT_EQ(*snapshot.cloud, (CloudSource { "googleDrive", "ann", "Ann" }));
    // A repeated id is placed once, where the walk from the root first meets it
    // (inside Docs, before the root's own a.txt comes up).
    EXPECT_EQ(childNames(snapshot, Root), (std::vector<std::string> { "Docs", "Not in a folder" }));
    EXPECT_EQ(childNames(snapshot, Root + "/Docs"), (std::vector<std::string> { "b.txt", "Deep" }));
    EXPECT_EQ(childNames(snapshot, Root + "/Docs/Deep"), (std::vector<std::string> { "c.txt", "again" }));
    EXPECT_EQ(childNames(snapshot, Root + "/Not in a folder"), (std::vector<std::string> { "orphan", "no parent" }));
    // What lies below a file, and a loop of folders, are left out.
    EXPECT_EQ(snapshot.tree.nodeCount(), 9u);
    // The folders' own 4096 bytes are missing from the sum, as are x and the second placing of f1.
    EXPECT_EQ(snapshot.rootNode()->bytes, 20u + 30 + 99 + 7 + 8);
    EXPECT_EQ(snapshot.node(Root + "/Docs")->bytes, 149u);
    EXPECT_EQ(snapshot.node(Root + "/Docs/Deep")->bytes, 129u);
    // Allocated bytes come from the quota figure where the service gives one.
    EXPECT_EQ(snapshot.node(Root + "/Docs")->allocatedBytes, 129u);
    const SpaceLensNode* b = snapshot.node(Root + "/Docs/b.txt");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->stamp.modified, 1);
    EXPECT_EQ(b->stamp.mode, 0x81A4);
    // The number comes from the remote id, not from the listing's id or the path.
    EXPECT_EQ(b->stamp.inode, fnv1a64(FnvOffsetBasis, "r-f2"));
    EXPECT_EQ(b->bits, 0x62);
    EXPECT_NE(b->syncIndex, 0);
    EXPECT_EQ(snapshot.rootNode()->syncIndex, 0);
    EXPECT_EQ(snapshot.node(Root + "/Docs")->stamp.mode, 0x41ED);
    const auto extra = snapshot.cloudExtras.find(snapshot.tree.find(Root + "/Docs/Deep/c.txt"));
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->remoteID, "r-f3");
    EXPECT_FALSE(extra->remoteLink);
    // The entry "again" is the one that got the id f1, so it carries that link.
    EXPECT_EQ(snapshot.cloudExtras.find(snapshot.tree.find(Root + "/Docs/Deep/again"))->remoteLink, "https://example.com/f1");
    EXPECT_FALSE(snapshot.cloudExtras.find(snapshot.tree.find(Root))) << "the account's root is no item of the listing";
    EXPECT_FALSE(snapshot.cloudExtras.find(snapshot.tree.find(Root + "/Not in a folder")));
    // Every node once, in text order.
    const auto ordered = snapshot.orderedPathTexts();
    EXPECT_EQ(ordered.size(), snapshot.tree.nodeCount());
    EXPECT_TRUE(std::is_sorted(ordered.begin(), ordered.end()));
}

TEST(CloudTree, AnEntryNamedLikeTheGroupKeepsItsOwnPlace)
{
    // The group's name is reserved as soon as there is a stray. The entry gives way although it
    // comes first in the listing and differs in case.
    const auto snapshot = buildCloudTree(Ann, "ROOT",
        { file("1", "ROOT", "not in a folder", 1), file("2", "ELSEWHERE", "stray", 2) }, 0);
    EXPECT_EQ(childNames(snapshot, Root), (std::vector<std::string> { "not in a folder (2)", "Not in a folder" }));
    EXPECT_EQ(snapshot.node(Root + "/not in a folder (2)")->bytes, 1u);
    EXPECT_EQ(childNames(snapshot, Root + "/Not in a folder"), (std::vector<std::string> { "stray" }));

    // Without strays there is no group, and the entry keeps its name.
    const auto alone = buildCloudTree(Ann, "ROOT", { file("1", "ROOT", "Not in a folder", 1) }, 0);
    EXPECT_EQ(childNames(alone, Root), (std::vector<std::string> { "Not in a folder" }));
}

TEST(CloudTree, QuotaStandsInForTheDisk)
{
    struct Case {
        const char* name;
        std::optional<uint64_t> total, used;
        std::optional<LensDiskUsage> usage;
        std::optional<uint64_t> scannedUse;
    };
    // Use is capped at the total, so 150 of 100 counts as 100 and leaves 0. Without a used figure
    // nothing counts as used and the whole 100 is left. A total that is zero or missing gives no
    // disk figures at all.
    const Case cases[] = {
        { "used above total", 100, 150, LensDiskUsage { 100, 0, 0, std::nullopt, false }, 100 },
        { "no used figure", 100, std::nullopt, LensDiskUsage { 100, 100, 100, std::nullopt, false }, 0 },
        { "zero total", 0, 5, std::nullopt, std::nullopt },
        { "no total", std::nullopt, 5, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloudAccount account = Ann;
        account.quotaTotal = c.total;
        account.quotaUsed = c.used;
        // An empty listing still gives the account's root, but no group for strays.
        const auto snapshot = buildCloudTree(account, "ROOT", {}, 0);
        EXPECT_EQ(snapshot.diskUsage, c.usage);
        EXPECT_EQ(snapshot.scannedUse, c.scannedUse);
        EXPECT_EQ(snapshot.tree.nodeCount(), 1u);
        EXPECT_EQ(snapshot.tree.children(snapshot.tree.find(Root)), nullptr);
    }
}

TEST(CloudTree, HashIsFNV1a)
{
    // Hashing nothing returns the start value unchanged.
    EXPECT_EQ(fnv1a64(FnvOffsetBasis, ""), FnvOffsetBasis);
    EXPECT_EQ(fnv1a64(FnvOffsetBasis, "a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a64(FnvOffsetBasis, "foobar"), 0x85944171f73967e8ull);
}

TEST(CloudTree, ADeepAccountIsWalkedWithoutRecursion)
{
    std::vector<CloudEntry> chain;
    std::string parent = "ROOT";
    // Each folder is the parent of the next, so the tree is 10000 folders deep. A walk that called
    // itself for each level could run out of stack.
    for (int depth = 0; depth < 10000; ++depth) {
        chain.push_back(folder("d" + std::to_string(depth), parent, "f"));
        // Read back from the stored entry, so the next folder hangs below this one. All are named
        // "f", which is no clash because each has a different parent.
        parent = chain.back().id;
    }
    chain.push_back(file("leaf", parent, "leaf.bin", 42));
    const auto snapshot = buildCloudTree(Ann, "ROOT", chain, 0);
    // 10000 folders and the leaf, plus the account's root.
    EXPECT_EQ(snapshot.tree.nodeCount(), chain.size() + 1);
    // The leaf's 42 bytes have to be carried up through all the folders, and the 4096 set on each
    // of them must not be added.
    EXPECT_EQ(snapshot.rootNode()->bytes, 42u);
    EXPECT_EQ(snapshot.rootNode()->allocatedBytes, 42u);
}
