/*
 * Checks how a file's sync or cloud service is recognised and named. The first tests cover the
 * pieces: names from provider ids, cloud paths for display, and folders read from clients'
 * configuration text. The mount test turns mounted drives into SyncRoot entries, and the last test
 * passes such roots to detectSyncService over a temporary home tree.
 */
#include "storage/SyncServices.h"

#include "StorageHomeTree.h"
#include "platform/MountTable.h"
#include "storage/StoragePaths.h"

#include <gtest/gtest.h>

using namespace tarnel;

TEST(SyncServices, ServiceNamesFromProviderTextAndFolder)
{
    struct Case {
        std::string identifier, folder, name;
    };
    // com.box.desktop.sync is Box while com.xbox.sync and boxer are not, so the letters box inside
    // a longer word don't count. Com.Microsoft.Sync shows that case is ignored. A folder name
    // without any word, such as --, gives the generic wording.
    const Case cases[] = {
        { "org.example.dropbox.sync/abc", "x", "Dropbox" },
        { "net.example.DriveFS/1", "x", "Google Drive" },
        { "google-drive:host=gmail.com,user=me", "x", "Google Drive" },
        { "Com.Microsoft.Sync", "x", "OneDrive" },
        { "onedrive:host=x", "x", "OneDrive" },
        { "com.box.desktop.sync", "x", "Box" },
        { "com.xbox.sync", "Acme-Work", "Acme" },
        { "boxer", "--", "a cloud service" },
        { "nextcloud", "x", "Nextcloud" },
        { "owncloud", "x", "ownCloud" },
        { "pcloud", "x", "pCloud" },
        { "com.example.CloudDocs", "Work-Files", "Work" }, // an unknown provider: the folder's first word
        { "com.example.dropbox", "x", "Dropbox" },
        { "///", "Team-Share", "Team" },
        { "x/dropbox", "y", "y" }, // only the first part is the provider
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(syncServiceName(c.identifier, c.folder), c.name);
    }
}

TEST(SyncServices, CloudDisplayPaths)
{
    // The account part after the service is dropped, so acct1 does not show. Without an account
    // part, or with a service not known here, the path comes back unchanged.
    EXPECT_EQ(cloudDisplayPath("/.tarnel-cloud/dropbox/acct1/Photos/x.jpg"), "Dropbox/Photos/x.jpg");
    EXPECT_EQ(cloudDisplayPath("/.tarnel-cloud/box/123"), "Box");
    EXPECT_EQ(cloudDisplayPath("/.tarnel-cloud/box"), "/.tarnel-cloud/box");
    EXPECT_EQ(cloudDisplayPath("/.tarnel-cloud/icloud/a/b"), "/.tarnel-cloud/icloud/a/b");
    EXPECT_EQ(cloudDisplayPath("/.tarnel-cloud/oneDrive/a/"), "OneDrive/");
    EXPECT_EQ(cloudDisplayPath("/home/me/x"), "/home/me/x");
}

TEST(SyncServices, ClientConfigsGiveOnlyAbsoluteNormalPaths)
{
    const auto dropbox = parseDropboxInfo(R"({"personal": {"path": "/home/me/Dropbox", "host": 1},
        "business": {"path": "/home/me/../etc"}, "odd": {"path": "relative"}, "bad": 3})");
    // One entry of four survives: the others have a .. step, a relative path, or a number where an
    // object belongs.
    EXPECT_EQ(dropbox, std::vector<std::string> { "/home/me/Dropbox" });
    EXPECT_TRUE(parseDropboxInfo("not json").empty());

    const std::string cfg = "[Accounts]\n0\\Folders\\1\\localPath=/home/me/Nextcloud/\n"
                            "0\\Folders\\2\\localPath=/home/me/./x\n"
                            "0\\FoldersWithPlaceholders\\3\\localPath=/home/me/Work\n"
                            "0\\Folders\\1\\targetPath=/\n";
    // The trailing slash is trimmed, the path with /./ is dropped, and targetPath is not taken for
    // a local folder.
    EXPECT_EQ(parseDesktopClientFolders(cfg, "/home/me"),
        (std::vector<std::string> { "/home/me/Nextcloud", "/home/me/Work" }));

    EXPECT_EQ(parseOneDriveSyncDir("# sync_dir = \"~/Other\"\n", "/home/me"), "/home/me/OneDrive");
    EXPECT_EQ(parseOneDriveSyncDir("sync_dir = \"~/Cloud/OneDrive\"\n", "/home/me"), "/home/me/Cloud/OneDrive");
    // A relative path gives no folder at all, whereas a commented-out setting counts as absent and
    // gives the default.
    EXPECT_EQ(parseOneDriveSyncDir("sync_dir = \"../x\"\n", "/home/me"), std::nullopt);
}

TEST(SyncServices, RcloneAndGvfsMounts)
{
    std::vector<platform::MountEntry> mounts(3);
    mounts[0].mountPoint = "/home/me/gdrive";
    mounts[0].fsType = "fuse.rclone";
    mounts[0].source = "google:";
    mounts[1].mountPoint = "/run/user/1000/gvfs";
    mounts[1].fsType = "fuse.gvfsd-fuse";
    mounts[2].mountPoint = "/home/me/box";
    // Named like a service but on an ordinary file system, so it must not become a root.
    mounts[2].fsType = "ext4";
    const auto roots = syncRootsFromMounts(mounts, [](const std::string&) {
        return std::vector<std::string> { "google-drive:host=gmail.com,user=me", "smb-share:server=nas,share=x" };
    });
    const std::vector<SyncRoot> expected { { "/home/me/gdrive", "Google Drive" },
        { "/run/user/1000/gvfs/google-drive:host=gmail.com,user=me", "Google Drive" } };
    EXPECT_EQ(roots, expected);
}

TEST(SyncServices, DeepestSyncedFolderDecides)
{
    test::HomeTree t;
    t.folder("Sync/.stfolder");
    t.write("Sync/a/b/file.txt");
    t.write("Sync/a/.stfolder", "not a folder");
    t.folder("Sync/Dropbox/x");
    t.write("other.txt");
    const std::vector<SyncRoot> roots { { t.home + "/Sync/Dropbox", "Dropbox" } };
    EXPECT_EQ(detectSyncService(t.home + "/Sync/a/b/file.txt", roots), "Syncthing");
    // This folder lies under both Sync, marked by .stfolder, and the Dropbox root; the deeper one
    // wins.
    EXPECT_EQ(detectSyncService(t.home + "/Sync/Dropbox/x", roots), "Dropbox");
    EXPECT_EQ(detectSyncService(t.home + "/other.txt", roots), std::nullopt);

    // The one-argument form reads the current user's clients itself.
    t.write(".config/Nextcloud/nextcloud.cfg", "0\\Folders\\1\\localPath=" + t.home + "/Cloud/\n");
    t.write("Cloud/doc.txt");
    EXPECT_EQ(detectSyncService(t.home + "/Cloud/doc.txt"), "Nextcloud");
}
