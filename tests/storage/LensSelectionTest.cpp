/*
 * Builds small in-memory scan trees and checks which paths may be selected for removal, and what a
 * selected path turns into. Each test fills a Lens through add, sets node bits or snapshot flags
 * to trigger a rule, then asks selectionBlockedReason for the refusal text or storageItem for the
 * resulting item. An empty reason means the path may be selected. Nothing touches the disk, so
 * paths and modes are plain data.
 */
#include "storage/SpaceLensSnapshot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarnel;

namespace {

struct Lens {
    SpaceLensSnapshot s;

    Lens()
    {
        s.root = "/r";
        s.includesHidden = true;
        add("/r", S_IFDIR);
    }
    // Parents must be added before their children if they are to have nodes: interning the parent
    // path makes an id and a child list, not a node.
    SpaceLensNode& add(const std::string& path, mode_t type, uint16_t bits = SpaceLensNode::NewItemBits)
    {
        SpaceLensNode n;
        n.stamp.mode = uint16_t(type | 0644);
        // Read before setNode, the pool size grows with each new path, so the nodes differ in
        // inode and are not hard links of one another.
        n.stamp.inode = s.tree.paths().size();
        n.bits = bits;
        const PathId id = s.tree.setNode(path, n);
        if (path != "/r")
            s.tree.childrenFor(s.tree.intern(path.substr(0, path.rfind('/')))).push_back(id);
        return *s.tree.node(id);
    }
};

} // namespace

TEST(LensSelection, ReasonsComeInRuleOrder)
{
    Lens l;
    l.add("/r/dir", S_IFDIR);
    l.add("/r/dir/file", S_IFREG);
    l.add("/r/Thing.app", S_IFDIR, SpaceLensNode::NewPackageBits);
    l.add("/r/Thing.app/inner", S_IFREG);
    // Unlike Thing.app, this folder has ordinary item bits, so the refusal expected for x has to
    // come from the ".bundle" name.
    l.add("/r/Plain.bundle", S_IFDIR);
    l.add("/r/Plain.bundle/x", S_IFREG);
    l.add("/r/link", S_IFLNK, SpaceLensNode::NewItemBits | SpaceLensNode::InspectionOnly);
    l.add("/r/other", S_IFREG, SpaceLensNode::NewItemBits | SpaceLensNode::InspectionOnly | SpaceLensNode::OtherVolume);
    // Same bits and file type as a plain inspection-only entry, yet it gets the online-only text.
    // The link differs by type and "other" by OtherVolume, and both fall back to the general text.
    l.add("/r/placeholder", S_IFREG, SpaceLensNode::NewItemBits | SpaceLensNode::InspectionOnly);
    l.add("/r/partial", S_IFDIR, SpaceLensNode::Readable);
    l.add("/r/excluded", S_IFDIR, SpaceLensNode::Complete | SpaceLensNode::Readable | SpaceLensNode::ContainsExcluded);
    l.add("/outside", S_IFREG);
    const auto protect = [](const std::string& p, bool, const std::string&) -> std::optional<std::string> {
        if (p == "/r/dir/file")
            return std::string("protected");
        return std::nullopt;
    };
    struct Case {
        const char* path;
        std::optional<std::string> reason;
    };
    // Where several rules could apply, the expected text shows which comes first. The last case
    // shows that a protected file below does not block its folder.
    const std::vector<Case> cases {
        { "/r/missing", "Scan this location first." },
        { "/outside", "Scan this location first." },
        { "/r", "The scanned root stays in place. Select a folder inside it." },
        { "/r/dir/file", "protected" },
        { "/r/Thing.app", "Packages stay together for inspection; manage apps in Applications." },
        { "/r/Thing.app/inner", "Package contents are inspection only." },
        { "/r/Plain.bundle/x", "Package contents are inspection only." },
        { "/r/placeholder", "Online-only: it isn't downloaded, so removing it frees no space on this computer." },
        { "/r/link", "This location is inspection only." },
        { "/r/other", "This location is inspection only." },
        { "/r/partial", "Some contents are unavailable. Scan again before selecting this folder." },
        { "/r/excluded",
            "This folder contains excluded, unavailable, or managed contents. Select individual items instead." },
        { "/r/dir", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(l.s.selectionBlockedReason(c.path, "/home/me", protect), c.reason);
    }
    // Without hidden items a whole folder could hold entries the scan left out, so folders are
    // refused while a single file stays selectable. No protect callback is passed here, hence no
    // "protected" for the file.
    l.s.includesHidden = false;
    EXPECT_EQ(l.s.selectionBlockedReason("/r/dir", "/home/me"),
        "Include hidden items and rescan before selecting a whole folder.");
    EXPECT_EQ(l.s.selectionBlockedReason("/r/dir/file", "/home/me"), std::nullopt);
}

TEST(LensSelection, FolderItemsCarryEveryStampBelowButRefuseManagedContents)
{
    Lens l;
    l.add("/r/dir", S_IFDIR);
    l.add("/r/dir/a", S_IFREG);
    l.add("/r/dir/sub", S_IFDIR);
    l.add("/r/dir/sub/link", S_IFLNK, SpaceLensNode::NewItemBits | SpaceLensNode::InspectionOnly);
    auto item = l.s.storageItem("/r/dir", "/home/me");
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->explorerFolder);
    // The three are a, sub and sub/link: nested entries count, the folder itself does not, and an
    // inspection-only symlink is no obstacle.
    EXPECT_EQ(item->descendants.size(), 3u);
    EXPECT_FALSE(item->descendants.count("/r/dir"));
    EXPECT_EQ(item->allowedRoot, "/r");

    l.add("/r/dir/sub/fifo", S_IFIFO, SpaceLensNode::NewItemBits | SpaceLensNode::InspectionOnly);
    EXPECT_FALSE(l.s.storageItem("/r/dir", "/home/me")) << "a special file below";
}

TEST(LensSelection, CloudGroupingsWithoutRemoteIdsAreRefused)
{
    Lens l;
    l.s.cloud = CloudSource { "googleDrive", "acct", "Me" };
    l.add("/r/group", S_IFDIR);
    l.add("/r/doc", S_IFREG, SpaceLensNode::InspectionOnly);
    // The remote id makes doc selectable despite InspectionOnly; group has no such entry and is
    // refused.
    l.s.cloudExtras.set(l.s.tree.find("/r/doc"), CloudNodeExtra { "id-1", std::nullopt });
    EXPECT_EQ(l.s.selectionBlockedReason("/r/group", "/h"), "This grouping isn't a folder in Google Drive.");
    EXPECT_EQ(l.s.selectionBlockedReason("/r/doc", "/h"), std::nullopt);
    auto item = l.s.storageItem("/r/doc", "/h");
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->cloudRemote);
    EXPECT_EQ(item->cloudRemote->remoteID, "id-1");
    EXPECT_EQ(item->syncServices, std::vector<std::string> { "Google Drive" });
}
