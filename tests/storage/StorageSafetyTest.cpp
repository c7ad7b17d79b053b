/*
 * Pins down which paths the storage code leaves alone and the exact sentence it gives for each.
 * Most checks pass plain strings and a hand-built context to the rule functions, so the paths in
 * them need not exist on the machine. The context carries the home, the personal folders, the sync
 * roots and the mount points, and the same path can get another answer when one of these changes.
 * Later tests load the context from files in a temporary home, look for project markers on disk
 * and ask the same rules through a lens snapshot.
 */
#include "storage/StorageSafety.h"

#include "StorageHomeTree.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {

// The tests compare these sentences in full, so a change of wording in the rules has to be made
// here as well.
const std::string M1 = "Managed data belongs in Applications or Cleanup. This location is inspection only.";
const std::string M2 = "Keys and credentials are inspection only.";
const std::string M3 = "Standard personal folders stay in place. Select items inside them.";
const std::string M4 = "Disks and user home folders stay in place. Select a folder inside them.";
const std::string M5 = "This cloud service's top-level folder stays in place. Select items inside it.";
const std::string M6 = "This cloud service's own housekeeping stays in place.";

// Builds the context by hand, with no file read. Only the documents folder is set in the user-dirs
// text, so the Downloads and Videos rows of the table rest on parseUserDirs filling in its
// defaults. The Nextcloud root lies inside .local/share on purpose: there the sync rule has to win
// over the rule for managed data.
StorageSafetyContext me()
{
    StorageSafetyContext c;
    c.home = "/home/me";
    c.personalFolders = parseUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/me");
    c.syncRoots = { { "/home/me/Dropbox", "Dropbox" }, { "/home/me/.local/share/Nextcloud", "Nextcloud" } };
    c.mountPoints = { "/", "/proc", "/run/media/me/Backup", "/srv/data", "/home/me/mnt/usb" };
    return c;
}

} // namespace

TEST(StorageSafety, LocationRulesOfALinuxHome)
{
    // A folder and a file at the same path can get different answers, so each row states which is
    // meant. An empty reason means the item may be selected.
    struct Case {
        std::string path;
        bool folder;
        std::optional<std::string> reason;
    };
    // Rows come in near pairs that fix where a rule ends: the Downloads folder stays but a file of
    // that name does not count, and a mount point stays while the folder above or below it is
    // free. The last row has to be normalised before matching, as /home/me/./projects/../.config/
    // comes down to /home/me/.config.
    const Case cases[] = {
        { "/usr/local", true, M1 },
        { "/usr/local", false, M1 },
        { "/etc/passwd", false, M1 },
        { "/lib64", true, M1 },
        { "/libexec-ish/x", false, M1 }, // every top-level lib* folder is the system's
        { "/var/tmp/x", false, M1 },
        { "/root", true, M1 },
        { "/home/me/.config/app", true, M1 },
        { "/home/me/.cache", true, M1 },
        { "/home/me/.local/share/x", false, M1 },
        { "/home/me/Applications/Foo.AppImage", false, M1 },
        { "/home/me/snap/foo", true, M1 },
        { "/home/other/.config/x", false, M1 }, // another home's managed folders too
        { "/", true, M4 },
        { "/home", true, M4 },
        { "/home/me", true, M4 },
        { "/home/someone", true, M4 },
        { "/media", true, M4 },
        { "/mnt", true, M4 },
        { "/run/media", true, M4 },
        { "/run/media/me", true, M4 },
        { "/run/media/me/Backup", true, M4 },
        { "/run/media/me/Backup/old", true, std::nullopt },
        { "/home/me/mnt/usb", true, M4 }, // any mount point, not only fixed names
        { "/home/me/mnt", true, std::nullopt },
        { "/home/me/Dokumente", true, M3 },
        { "/home/me/Dokumente/old", true, std::nullopt },
        { "/home/me/Downloads", true, M3 },
        { "/home/me/Downloads", false, std::nullopt },
        { "/home/me/Videos", true, M3 },
        { "/home/me/Documents", true, std::nullopt }, // renamed by user-dirs.dirs
        { "/home/me/.ssh", true, M2 },
        { "/home/me/.ssh/config", false, M2 },
        { "/home/me/.pki/nssdb", true, M2 },
        { "/home/me/.aws-backup", true, std::nullopt },
        { "/home/me/Dropbox", true, M5 },
        { "/home/me/Dropbox", false, std::nullopt },
        { "/home/me/Dropbox/.dropbox.cache", true, M6 },
        { "/home/me/Dropbox/Photos/a.jpg", false, std::nullopt },
        { "/home/me/.local/share/Nextcloud/notes.md", false, std::nullopt }, // synced, not managed
        { "/home/me/.local/share/Nextcloud/.sync_1.db", false, M6 },
        { "/home/me/projects/old", true, std::nullopt },
        { "/home/me/./projects/../.config/", true, M1 },
    };
    const auto context = me();
    for (const auto& c : cases) {
        // Some paths appear twice in the table, so the trace adds the kind to tell the failing
        // row.
        SCOPED_TRACE(c.path + (c.folder ? " (folder)" : " (file)"));
        EXPECT_EQ(protectedLocationReason(c.path, c.folder, context), c.reason);
    }
}

TEST(StorageSafety, AHomeInsideASystemFolderIsStillTheUsers)
{
    // With /home/me as the home, the table above expects /root to be a managed location. Here the
    // home itself is /root, so its own folder gets the home sentence, ordinary folders in it are
    // free, and its .cache is still managed.
    StorageSafetyContext root;
    root.home = "/root";
    EXPECT_EQ(protectedLocationReason("/root/projects/old", true, root), std::nullopt);
    EXPECT_EQ(protectedLocationReason("/root", true, root), M4);
    EXPECT_EQ(protectedLocationReason("/root/.cache/x", false, root), M1);
    EXPECT_EQ(protectedLocationReason("/var", true, root), M1);
}

TEST(StorageSafety, SystemLocations)
{
    // No context is passed, so these answers depend on the path alone.
    for (const char* p : { "/usr", "/usr/bin/ls", "/lib32/x", "/boot", "/proc/1", "/snap/foo", "/run/user/1000" })
        EXPECT_TRUE(isSystemLocation(p)) << p;
    // /usrlocal begins with the letters of /usr but is another folder, so the match has to end at
    // a slash or at the end of the path. /run/media is left out although the rest of /run, such as
    // /run/user/1000, counts as the system's.
    for (const char* p : { "/", "/home/me", "/run/media/me/disk/x", "/tmp/x", "/usrlocal", "/media/disk" })
        EXPECT_FALSE(isSystemLocation(p)) << p;
}

TEST(StorageSafety, UserDirsTakeOnlyAbsoluteNormalPaths)
{
    // Two kinds of missing entry are told apart. Documents and Templates have no line here and get
    // their defaults, while the download, music, public share and video lines are present but
    // unusable, so they are dropped without a default in their place. The slash at the end of
    // /data/pictures/ is trimmed.
    const std::string text = "# comment\n"
                             "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                             "XDG_DOWNLOAD_DIR=\"$HOME/../other/Downloads\"\n"
                             "XDG_MUSIC_DIR=\"relative/Music\"\n"
                             "XDG_PICTURES_DIR=\"/data/pictures/\"\n"
                             "XDG_PUBLICSHARE_DIR=\"$HOME\"\n"
                             "XDG_VIDEOS_DIR=\"$HOME/a//b\"\n";
    const auto dirs = parseUserDirs(text, "/home/me");
    const std::vector<std::string> expected { "/home/me/Schreibtisch", "/home/me/Documents", "/data/pictures",
        "/home/me/Templates" };
    EXPECT_EQ(dirs, expected);
    // For the download folder alone, the same unusable line does lead back to the default.
    EXPECT_EQ(userDownloadFolder(text, "/home/me"), "/home/me/Downloads");
    EXPECT_EQ(userDownloadFolder("XDG_DOWNLOAD_DIR=\"$HOME/Unduhan\"\n", "/home/me"), "/home/me/Unduhan");
}

TEST(StorageSafety, ContextReadsTheUsersFolders)
{
    test::HomeTree t;
    // Both settings files have to be in place before the context is loaded, since the checks below
    // use what that one load found.
    t.write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    t.write(".dropbox/info.json", "{\"personal\": {\"path\": \"" + t.home + "/Dropbox\"}}");
    const auto context = loadStorageSafetyContext(t.home);
    EXPECT_EQ(protectedLocationReason(t.home + "/Docs", true, context), M3);
    EXPECT_EQ(protectedLocationReason(t.home + "/Dropbox", true, context), M5);
    // The mounts depend on the machine running the test, so no particular one is expected.
    EXPECT_FALSE(context.mountPoints.empty());
    // The rule handed to the lens selection answers from this context.
    EXPECT_EQ(protectedLocationRule(context)(t.home + "/Docs", true, t.home), M3);
    // The lexical rule is given no context, so it knows the standard name Documents but not the
    // renamed Docs.
    EXPECT_EQ(lexicalProtectedLocationRule()(t.home + "/Docs", true, t.home), std::nullopt);
    EXPECT_EQ(lexicalProtectedLocationRule()(t.home + "/Documents", true, t.home), M3);
}

TEST(StorageSafety, ProjectFolders)
{
    // A marker counts by its name directly inside the folder, whether it is a folder such as .git
    // or a file such as package.json. The .xcodeproj ending is matched with its case, and a folder
    // that does not exist gives false instead of an error.
    test::TempDir d;
    d.write("git/.git/HEAD", "x");
    d.write("node/package.json", "{}");
    d.write("xcode/App.xcodeproj/project.pbxproj", "x");
    d.write("caps/App.XCODEPROJ/x", "x");
    d.write("plain/readme.txt", "x");
    EXPECT_TRUE(isProjectFolder((d / "git").string()));
    EXPECT_TRUE(isProjectFolder((d / "node").string()));
    EXPECT_TRUE(isProjectFolder((d / "xcode").string()));
    EXPECT_FALSE(isProjectFolder((d / "caps").string()));
    EXPECT_FALSE(isProjectFolder((d / "plain").string()));
    EXPECT_FALSE(isProjectFolder((d / "missing").string()));
}

TEST(StorageSafety, TheLensSelectionAsksTheLocationRules)
{
    SpaceLensSnapshot s;
    s.root = "/home/me";
    s.includesHidden = true;
    // Adds one node and hangs it under its parent, found by cutting the path at its last slash:
    // /home/me/.ssh goes under /home/me. The root is skipped, as its parent is not part of the
    // snapshot.
    auto add = [&](const std::string& path, mode_t type) {
        SpaceLensNode n;
        n.stamp.mode = uint16_t(type | 0644);
        n.bits = SpaceLensNode::NewItemBits;
        const PathId id = s.tree.setNode(path, n);
        if (path != s.root)
            s.tree.childrenFor(s.tree.intern(path.substr(0, path.rfind('/')))).push_back(id);
    };
    add("/home/me", S_IFDIR);
    add("/home/me/.ssh", S_IFDIR);
    add("/home/me/notes.txt", S_IFREG);
    EXPECT_EQ(s.selectionBlockedReason("/home/me/.ssh", "/home/me"), M2);
    EXPECT_EQ(s.selectionBlockedReason("/home/me/notes.txt", "/home/me"), std::nullopt);
    // A blocked path yields no storage item either, so a caller that skips the reason still gets
    // nothing to act on.
    EXPECT_EQ(s.storageItem("/home/me/.ssh", "/home/me"), std::nullopt);
}
