/*
 * Runs the large-file scan and the cleanup scan over throwaway home trees and compares what they
 * return with what was written there. A test first builds the tree, then fills an input struct
 * with paths inside it, and checks the files, notes and issues of the result. File sizes are
 * chosen so that thresholds and the largest-first order show in the outcome. Unusable roots are
 * expected to throw, whereas a project folder given as the root comes back as an issue text with
 * no files.
 */
#include "storage/CategoryScans.h"

#include "StorageHomeTree.h"
#include "storage/StorageError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using namespace tarnel;

namespace {

// Indexes items by path so that tests needn't depend on their order. A path listed twice collapses
// into one entry, so the size of this map can't reveal duplicates.
std::map<std::string, StorageItem> byPath(const std::vector<StorageItem>& items)
{
    std::map<std::string, StorageItem> out;
    for (const auto& i : items)
        out[i.url] = i;
    return out;
}

} // namespace

TEST(CategoryScans, FolderFilesAtOrAboveTheMinimum)
{
    test::HomeTree t;
    const std::string root = t.folder("stuff");
    t.write("stuff/big.iso", std::string(1000, 'x'));
    // With a minimum of 500, the 500-byte file is kept and the 499-byte one below is dropped,
    // which pins the comparison as inclusive.
    t.write("stuff/exact.bin", std::string(500, 'x'));
    t.write("stuff/small.bin", std::string(499, 'x'));
    t.write("stuff/.hidden.bin", std::string(900, 'x'));
    t.write("stuff/.dot/inside.bin", std::string(900, 'x'));
    t.write("stuff/pkgs/Thing.xcodeproj/in.bin", std::string(900, 'x'));
    // The .git folder is what makes proj a project, so build.bin is left out although its 700
    // bytes exceed the minimum.
    t.write("stuff/proj/.git/HEAD", "ref");
    t.write("stuff/proj/build.bin", std::string(700, 'x'));
    t.write("stuff/ignored/x.bin", std::string(900, 'x'));
    t.write("stuff/skip.bin", std::string(900, 'x'));
    std::filesystem::create_symlink(root + "/big.iso", root + "/link.iso");
    // These empty files push the number of visited entries past 100, so that a progress report
    // arrives before the closing "Finished" one.
    for (int i = 0; i < 150; ++i)
        t.write("stuff/many/f" + std::to_string(i), "");

    FolderFileScanInput in;
    in.root = root;
    in.minimum = 500;
    // An ignored path may be a folder, which hides what lies below it, or a single file.
    in.ignored = { root + "/ignored", root + "/skip.bin" };
    std::vector<std::pair<int64_t, std::string>> progress;
    in.progress = [&](int64_t n, const std::string& name) { progress.emplace_back(n, name); };
    auto r = scanFolderFiles(in);
    std::vector<std::string> found;
    for (const auto& f : r.files)
        found.push_back(f.url.substr(root.size() + 1));
    // The vector comparison also fixes the order: 1000 bytes come before 500. The link to big.iso
    // must not appear as a second copy of it.
    EXPECT_EQ(found, (std::vector<std::string> { "big.iso", "exact.bin" }));
    EXPECT_TRUE(r.issues.empty());
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress[0].first, 100);
    // The last report carries the same total as the result, so a caller can show either one.
    EXPECT_EQ(progress.back(), (std::pair<int64_t, std::string> { r.visited, "Finished" }));
    EXPECT_EQ(r.files[0].kind, StorageKind::file);
    EXPECT_EQ(r.files[0].allowedRoot, root);

    // Only the project rule is lifted here. The .xcodeproj folder is still pruned, because it is
    // treated as a package and not as a project.
    in.includeProjects = true;
    in.minimum = 0;
    r = scanFolderFiles(in);
    auto all = byPath(r.files);
    EXPECT_TRUE(all.count(root + "/proj/build.bin"));
    EXPECT_TRUE(all.count(root + "/many/f0")); // empty files too
    EXPECT_FALSE(all.count(root + "/pkgs/Thing.xcodeproj/in.bin"));

    // Below a root, a project is skipped without a word, but a root that is itself a project has
    // to explain why the list is empty.
    in.root = root + "/proj";
    in.includeProjects = false;
    r = scanFolderFiles(in);
    EXPECT_EQ(r.issues, std::vector<std::string> { "This is a project folder. Enable Include project folders to scan it." });
    EXPECT_TRUE(r.files.empty());
}

TEST(CategoryScans, FolderScanRefusesRootsAndPrunesSnapData)
{
    test::HomeTree t;
    // The trailing slash in "/etc/" checks that a system folder is recognised after the path is
    // normalised, and "relative" that a root must be absolute.
    for (const char* bad : { "/", "/usr", "/etc/", "relative" }) {
        FolderFileScanInput in;
        in.root = bad;
        EXPECT_THROW(scanFolderFiles(in), StorageError) << bad;
    }
    t.folder("real");
    // The link leads to an ordinary folder that could be scanned by its real path, so the refusal
    // comes from the link alone.
    std::filesystem::create_directory_symlink(t.home + "/real", t.home + "/linked");
    FolderFileScanInput linked;
    linked.root = t.home + "/linked";
    EXPECT_THROW(scanFolderFiles(linked), StorageError);
    // The upper-case suffix shows that package folders are recognised without regard to case.
    FolderFileScanInput package;
    package.root = t.folder("Thing.APP");
    EXPECT_THROW(scanFolderFiles(package), StorageError);
    FolderFileScanInput missing;
    missing.root = t.home + "/Downloads";
    try {
        // ADD_FAILURE records the failure without throwing, so a scan that wrongly succeeds isn't
        // mistaken for the expected StorageError.
        scanFolderFiles(missing);
        ADD_FAILURE() << "a missing root was scanned";
    } catch (const StorageError& e) {
        EXPECT_EQ(std::string(e.what()), t.home + "/Downloads doesn't exist. Choose another folder.");
    }

    // Both files have 100 bytes and the input leaves the minimum unset, so only the location under
    // the home's snap folder can explain why this one is missing from the result.
    t.write("snap/foo/common/big", std::string(100, 's'));
    t.write("keep/big", std::string(100, 'k'));
    FolderFileScanInput home;
    home.root = t.home;
    home.home = t.home;
    const auto r = scanFolderFiles(home);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].url, t.home + "/keep/big");
    // The values are positional and follow the field order of FolderFileScanInput. The last one is
    // a cancel callback that answers true at once, which must surface as StorageCancelled and not
    // as a partial result.
    EXPECT_THROW(scanFolderFiles({ t.home, 0, false, {}, t.home, {}, [] { return true; } }), StorageCancelled);
}

TEST(CategoryScans, CleanupOffersCachesLogsToolCachesAndInstallers)
{
    test::HomeTree t;
    const std::string apps = t.root() + "/usr/share/applications";
    // Absolute paths are written as given, while relative ones such as ".cache/..." land under the
    // test home.
    t.write(apps + "/org.example.One.desktop", "[Desktop Entry]\nType=Application\nName=One\nExec=one\n");
    t.write(apps + "/org.example.Two.desktop", "[Desktop Entry]\nType=Application\nName=Two\nExec=two\n");
    t.write(t.home + "/.local/share/applications/org.example.Two.desktop",
        "[Desktop Entry]\nType=Application\nName=Two\nExec=two\n");
    t.write(".cache/org.example.One/blob", std::string(400, 'a'));
    t.write(".cache/org.example.Two/blob", std::string(10, 'a'));
    t.write(".cache/unknown/blob", std::string(30, 'a'));
    t.write(".cache/pip/http/x", std::string(200, 'p'));
    t.write(".cache/loose-file", std::string(5, 'l'));
    t.write(".cache/.hidden/x", "h");
    t.write(".npm/_cacache/index", std::string(60, 'n'));
    t.write(".local/state/org.example.One/logs/today.log", std::string(70, 'l'));
    // This file sits beside the logs folder of the same application and must not be offered, since
    // state outside logs may be data the user wants.
    t.write(".local/state/org.example.One/history", "not a log");
    t.write(".local/share/Trash/files/old.txt", std::string(80, 't'));
    // The download folder is taken from this setting, so installers are looked for in Unduhan and
    // the .deb in Downloads stays out of the result.
    t.write(".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Unduhan\"\n");
    t.write("Unduhan/tool.deb", std::string(90, 'd'));
    // Covers two things at once: installers in subfolders are found, and the suffix is matched
    // without regard to case.
    t.write("Unduhan/sub/Setup.RUN", std::string(95, 'r'));
    t.write("Unduhan/notes.txt", std::string(500, 'x'));
    t.write("Unduhan/.secret/hidden.deb", "h");
    t.write("Downloads/ignored.deb", "not the download folder");

    CleanupScanInput in;
    in.home = t.home;
    in.desktopFolders = { t.home + "/.local/share/applications", apps };
    const auto r = scanCleanupItems(in);
    // The streamed text is evaluated only when the check fails, so front() isn't called on an
    // empty list.
    EXPECT_TRUE(r.issues.empty()) << r.issues.front();
    auto items = byPath(r.files);
    const std::string c = t.home + "/.cache/";
    const std::string note = OwnershipNote;
    struct Expect {
        std::string path;
        StorageKind kind;
        std::optional<std::string> owner, reason;
    };
    const Expect expected[] = {
        { c + "org.example.One", StorageKind::cache, "org.example.One", std::nullopt },
        // Two entries carry this id (a user copy shadows the packaged one in the
        // index, so only one path is listed per id): the user's copy owns it.
        { c + "org.example.Two", StorageKind::cache, "org.example.Two", std::nullopt },
        { c + "unknown", StorageKind::cache, std::nullopt, note },
        { c + "loose-file", StorageKind::cache, std::nullopt, note },
        { c + "pip", StorageKind::cache, "pip", std::nullopt },
        { t.home + "/.npm/_cacache", StorageKind::cache, "npm", std::nullopt },
        { t.home + "/.local/state/org.example.One/logs", StorageKind::logs, "org.example.One", std::nullopt },
        { t.home + "/.local/share/Trash", StorageKind::file, std::nullopt, std::string(TrashNote) },
        { t.home + "/Unduhan/tool.deb", StorageKind::file, std::nullopt, std::nullopt },
        { t.home + "/Unduhan/sub/Setup.RUN", StorageKind::file, std::nullopt, std::nullopt },
    };
    // The equal count is what proves that the hidden files, the history file, notes.txt and the
    // .deb in Downloads were left out, as the loop below looks only for expected paths.
    EXPECT_EQ(items.size(), std::size(expected));
    for (const auto& e : expected) {
        SCOPED_TRACE(e.path);
        // Must come before the lookup below, because operator[] would insert an empty item for a
        // missing path and hide the real failure.
        ASSERT_TRUE(items.count(e.path));
        const auto& item = items[e.path];
        EXPECT_EQ(item.kind, e.kind);
        EXPECT_EQ(item.ownerBundleID, e.owner);
        EXPECT_EQ(item.blockedReason, e.reason);
    }
    EXPECT_EQ(r.files.front().url, c + "org.example.One"); // largest first
    EXPECT_EQ(items[c + "org.example.One"].ownerAppPath, apps + "/org.example.One.desktop");
}

TEST(CategoryScans, CleanupNeedsEveryApplicationReadToConfirmOwners)
{
    test::HomeTree t;
    const std::string apps = t.root() + "/usr/share/applications";
    t.write(apps + "/org.example.One.desktop", "[Desktop Entry]\nType=Application\nName=One\nExec=one\n");
    t.write(".cache/org.example.One/blob", "a");
    ::chmod(t.tree.path().c_str(), 0755);
    // An applications folder that can't be read may hold another owner of the cache, so ownership
    // must stay unconfirmed. The tree's mode was opened up first so that an unprivileged user can
    // reach it.
    t.folder("Applications/locked");
    ::chmod((t.home + "/Applications/locked").c_str(), 0);
    // Root ignores mode 0, so the scan has to run without privileges for the folder to be
    // unreadable. Each way to fail returns its own number, which shows up in the final comparison.
    const int status = test::runUnprivileged([&] {
        try {
            CleanupScanInput in;
            in.home = t.home;
            in.desktopFolders = { apps };
            const auto r = scanCleanupItems(in);
            if (r.files.size() != 1)
                return 1;
            const auto& item = r.files[0];
            // The item is still listed and still names its probable application by path, but the
            // owner's id is withheld and the note blocks it.
            if (item.blockedReason != std::string(OwnershipNote) || item.ownerBundleID)
                return 2;
            return item.ownerAppPath == apps + "/org.example.One.desktop" ? 0 : 3;
        } catch (...) {
            return 4;
        }
    });
    EXPECT_EQ(status, 0);
}

TEST(CategoryScans, RemoteFileSystemsAreNotEntered)
{
    for (const char* t : { "fuse.sshfs", "fuse.rclone", "fuse.gvfsd-fuse", "nfs", "nfs4", "cifs", "smb3", "sshfs" })
        EXPECT_TRUE(isRemoteFileSystem(t)) << t;
    // fuseblk starts like the remote FUSE types but is used for local block devices, so a plain
    // test for a "fuse" prefix would wrongly exclude local disks.
    for (const char* t : { "ext4", "btrfs", "fuseblk", "tmpfs", "xfs" })
        EXPECT_FALSE(isRemoteFileSystem(t)) << t;
}

// The files scan walks by descriptors: a path longer than the kernel takes in one
// call is listed, and one file reached by two names (a bind mount of it, or a
// second link) is listed once.
TEST(CategoryScans, FolderFilesDeepPathsAndOneFileUnderTwoNames)
{
    test::HomeTree t;
    const std::string root = t.folder("deep");
    t.write("deep/twice.bin", std::string(800, 'x'));
    ASSERT_EQ(::link((root + "/twice.bin").c_str(), (root + "/again.bin").c_str()), 0);

    // A single name stays below the usual limit of 255 bytes. With its slash it adds 201
    // characters, so 25 levels add 5025 and exceed the 4096 that one call accepts.
    const std::string segment(200, 'd');
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string deepPath = root;
    for (int level = 0; level < 25; ++level) {
        ASSERT_EQ(::mkdirat(fd, segment.c_str(), 0700), 0);
        // The child is opened relative to its parent before the parent is closed. Creating the
        // levels by full path would fail once the path grew too long.
        const int next = ::openat(fd, segment.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        deepPath += "/" + segment;
    }
    const int file = ::openat(fd, "far.bin", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    const std::string bytes(900, 'y');
    ASSERT_EQ(::write(file, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(file);
    ::close(fd);
    ASSERT_GT(deepPath.size(), 4096u);

    FolderFileScanInput in;
    in.root = root;
    in.minimum = 500;
    const auto r = scanFolderFiles(in);
    EXPECT_TRUE(r.issues.empty()) << r.issues.front();
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0].url, deepPath + "/far.bin");
    EXPECT_EQ(r.files[0].bytes, 900u);
    // Which of the two names is met first depends on directory order, so either is accepted.
    // Without the check for the same file there would be three results.
    EXPECT_TRUE(r.files[1].url == root + "/twice.bin" || r.files[1].url == root + "/again.bin");
    // rm walks by descriptors too; the temp folder's own clean-up goes by path.
    EXPECT_EQ(std::system(("rm -rf -- '" + root + "/" + segment + "'").c_str()), 0);
}
