/*
 * Covers the plain functions behind the list of locations: titles, what picking a location does,
 * shortcuts and drive symbols, crumbs, and resolving volumes through links. Most are tested with
 * tables of cases on made-up paths. The tests of the download folder and of links work on real
 * files in a temporary folder.
 */
#include "ui/lens/LensLocations.h"

#include "storage/StorageSafety.h"
#include "ui/lens/LensLocationList.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tarnel;

namespace {

// Sets the resolved path by hand, so a link can be described without one existing on disk.
ResolvedVolume volume(const std::string& name, const std::string& path, const std::string& resolved)
{
    VolumeInfo v;
    v.name = name;
    v.path = path;
    return { v, resolved };
}

// The id is built from the root, so "/x" gives "id-/x", which the test of picking a location
// expects back.
LensBackgroundScan background(const std::string& root, LensBackgroundScan::State state)
{
    LensBackgroundScan b;
    b.id = "id-" + root;
    b.root = root;
    b.state = state;
    return b;
}

} // namespace

TEST(LensLocations, Titles)
{
    SpaceLensSnapshot cloud;
    cloud.root = "/.tarnel-cloud/dropbox/ada";
    cloud.cloud = CloudSource { "dropbox", "ada", "Ada" };
    SpaceLensSnapshot local;
    local.root = "/";
    const std::vector<ResolvedVolume> volumes { volume("/", "/", "/"), volume("", "/mnt/empty", "/mnt/empty"),
        volume("Backup & Photos", "/media/link", "/media/ada/backup") };
    struct Case {
        const char* name;
        std::string path;
        const SpaceLensSnapshot* shown;
        std::string title;
    };
    const Case cases[] {
        { "cloud root", cloud.root, &cloud, "Dropbox" },
        { "root volume named /", "/", &local, "Computer" },
        { "named volume through its resolved path", "/media/ada/backup", nullptr, "Backup & Photos" },
        { "unresolved path does not match", "/media/link", nullptr, "link" },
        { "empty name", "/mnt/empty", nullptr, "empty" },
        { "folder", "/home/ada/Projects/", nullptr, "Projects" },
        { "no volumes, root", "/", nullptr, "Computer" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A cloud root takes its service's name and a volume its own name, matched by resolved
        // path only: "/media/link" finds no volume and falls back to its last part, "link". A
        // volume without a name falls back in the same way, a trailing slash is ignored, and "/"
        // reads "Computer".
        EXPECT_EQ(locationTitle(c.path, c.shown, volumes), c.title);
    }
    // A menu takes a single & as the mark of a shortcut key, so it is doubled to show as one.
    EXPECT_EQ(menuItemText("Backup & Photos"), QStringLiteral("Backup && Photos"));
}

TEST(LensLocations, PickingALocationPerBackgroundState)
{
    using K = LocationAction::Kind;
    using S = LensBackgroundScan::State;
    struct Case {
        const char* name;
        std::vector<LensBackgroundScan> scans;
        bool idle;
        K kind;
    };
    const Case cases[] {
        { "nothing running, idle", {}, true, K::open },
        { "busy queues", {}, false, K::queue },
        { "scanning is left alone", { background("/x", S::scanning) }, true, K::nothing },
        { "queued is left alone", { background("/x", S::queued) }, false, K::nothing },
        { "ready shows when idle", { background("/x", S::ready) }, true, K::adoptBackground },
        { "ready waits while busy", { background("/x", S::ready) }, false, K::nothing },
        { "failed scans again", { background("/x", S::failed) }, true, K::open },
        { "failed queues while busy", { background("/x", S::failed) }, false, K::queue },
        { "another root's scan does not count", { background("/y", S::scanning) }, true, K::open },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A scan of this very root decides first: scanning or queued leaves nothing to do, and a
        // ready one is shown only when idle. With a failed scan or none, the location opens when
        // idle and is queued when busy.
        const auto action = locationAction("/x", c.scans, c.idle);
        EXPECT_EQ(action.kind, c.kind);
        if (c.kind == K::adoptBackground) {
            EXPECT_EQ(action.backgroundID, "id-/x");
        }
    }
}

TEST(LensLocations, ShortcutsUseTheDownloadFolderOfUserDirs)
{
    test::TempDir dir;
    const std::string home = (dir.path() / "home").string();
    const std::string config = (dir.path() / "config").string();
    // The configuration folder has no user-dirs.dirs yet, so the default name applies.
    EXPECT_EQ(userDownloadsFolder(home, config), home + "/Downloads");
    dir.write("config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n");
    // $HOME must become the home passed in. That is a path in the temporary folder, so a value
    // taken from the environment would not match.
    EXPECT_EQ(userDownloadsFolder(home, config), home + "/Incoming");
    const auto shortcuts = folderShortcuts(home, home + "/Incoming");
    ASSERT_EQ(shortcuts.size(), 3u);
    EXPECT_EQ(shortcuts[0].title, "Users");
    // A fixed path rather than the parent of home, which lies in the temporary folder here.
    EXPECT_EQ(shortcuts[0].path, "/home");
    EXPECT_EQ(shortcuts[1].path, home);
    EXPECT_EQ(shortcuts[2].path, home + "/Incoming");
    EXPECT_EQ(shortcuts[0].symbol, "person.2.fill");
    EXPECT_EQ(shortcuts[1].symbol, "house.fill");
    EXPECT_EQ(shortcuts[2].symbol, "arrow.down.circle.fill");

    VolumeInfo root;
    root.isRoot = true;
    VolumeInfo stick;
    // Named like the title of the root volume, yet isRoot is not set, so it must get the external
    // symbol.
    stick.name = "Computer";
    EXPECT_EQ(driveSymbol(root), "internaldrive.fill");
    EXPECT_EQ(driveSymbol(stick), "externaldrive.fill") << "the name says nothing of where a disk is";
}

TEST(LensLocations, CrumbsRunFromTheRootToTheCurrentFolder)
{
    struct Case {
        const char* name;
        std::string current;
        std::string root;
        std::vector<std::string> crumbs;
    };
    const Case cases[] {
        { "the root alone", "/home/ada", "/home/ada", { "/home/ada" } },
        { "two levels below", "/home/ada/a/b", "/home/ada", { "/home/ada", "/home/ada/a", "/home/ada/a/b" } },
        { "below the file system's root", "/usr/lib", "/", { "/", "/usr", "/usr/lib" } },
        { "outside the root (a stale folder)", "/srv/data", "/home/ada", {} },
        { "a sibling that shares the root's name", "/home/adam/x", "/home/ada", {} },
        { "a root written with a trailing slash", "/home/ada/a", "/home/ada/", { "/home/ada", "/home/ada/a" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One crumb for the root and one for each part below it. The root has to match by whole
        // parts: "/home/adam/x" starts with the letters of "/home/ada" but lies outside it and
        // gives no crumbs.
        EXPECT_EQ(lensCrumbPaths(c.current, c.root), c.crumbs);
    }
}

TEST(LensLocations, VolumesResolveThroughLinks)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "real");
    std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    VolumeInfo linked;
    linked.path = (dir.path() / "link").string();
    VolumeInfo gone;
    gone.path = (dir.path() / "gone").string();
    const auto resolved = resolveVolumes({ linked, gone });
    // A volume that cannot be resolved keeps its place in the result and is not dropped.
    ASSERT_EQ(resolved.size(), 2u);
    // The temporary folder may itself be reached through a link, so the expected path is made
    // canonical too.
    EXPECT_EQ(resolved[0].resolvedPath, std::filesystem::canonical(dir.path() / "real").string());
    EXPECT_EQ(resolved[1].resolvedPath, gone.path); // unresolvable: the path as given
}
