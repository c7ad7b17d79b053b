/*
 * Runs trashItem and deleteItem on real files in temporary folders and checks both what they move
 * or remove and what they leave behind. A trashed item ends in files/ with a matching .trashinfo
 * in info/, and a refusal arrives as a StorageError with the item still in place. Two tests need
 * mounts of their own: each starts this same test program again under unshare, with a filter
 * naming a child test and the folders passed in environment variables. Without those variables the
 * child tests skip themselves. One test swaps folders from a second thread while items are being
 * removed.
 */
#include "storage/StorageTrash.h"
#include "storage/StorageError.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tarnel;
namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as an empty string, so comparing with a non-empty text also
// proves that the file is there.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The Path= value of a .trashinfo, percent-decoded, as a restore reads it.
std::string restoredPath(const fs::path& info)
{
    const std::string text = readFile(info);
    const auto at = text.find("\nPath=");
    // The header has to be the very first line. An empty result can't equal the non-empty paths
    // the tests expect, so a malformed record fails the comparison.
    if (text.rfind("[Trash Info]\n", 0) != 0 || at == std::string::npos)
        return {};
    // The 6 skips the line break and "Path=". If no line break follows the value, the length
    // becomes huge and substr takes the rest of the text.
    const std::string raw = text.substr(at + 6, text.find('\n', at + 6) - at - 6);
    std::string decoded;
    for (size_t i = 0; i < raw.size(); ++i) {
        // Two digits have to follow the percent sign: in "a%20" the sign is at 1 and the text has
        // 4 characters, so 1 + 2 < 4 holds. A sign too near the end is copied as it is.
        if (raw[i] == '%' && i + 2 < raw.size()) {
            decoded += char(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += raw[i];
        }
    }
    return decoded;
}

// Puts the home Trash inside the test's own temporary folder, so the tests don't write to the
// Trash of whoever runs them.
TrashPlaces placesIn(const test::TempDir& dir)
{
    TrashPlaces places;
    places.dataHome = (dir.path() / "home/.local/share").string();
    places.uid = ::getuid();
    return places;
}

} // namespace

TEST(StorageTrash, MovesItemsIntoTheHomeTrashWithARestorableRecord)
{
    test::TempDir dir;
    const auto places = placesIn(dir);
    // The name holds a two-byte character, spaces and a percent sign that is no escape. If that
    // sign were written to the record unencoded, restoredPath would read "1." after it as a hex
    // number and lose part of the name.
    const std::string name = "caf\xc3\xa9 report %1.txt";
    const auto file = dir.write("work/" + name, "hello");
    fs::create_directories(dir.path() / "work/folder/inner");
    dir.write("work/folder/inner/x", "x");
    // The target lies outside the test folder, so the checks below can tell a moved link from a
    // followed one.
    fs::create_symlink("/etc/hostname", dir.path() / "work/link");

    const std::string trashed = trashItem(file.string(), dir.path(), places);
    const std::string trash = places.dataHome + "/Trash";
    EXPECT_EQ(trashed, trash + "/files/" + name);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(readFile(trashed), "hello");
    const auto info = fs::path(trash) / "info" / (name + ".trashinfo");
    EXPECT_EQ(restoredPath(info), file.string()) << readFile(info);
    // Only the start of the year is compared, as the rest depends on the clock.
    EXPECT_NE(readFile(info).find("\nDeletionDate=20"), std::string::npos);
    // The Trash folder is open to its owner alone, which is mode 0700.
    EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);

    // A second item of the same name takes the next free name; folders and links go whole.
    const auto again = dir.write("work/" + name, "again");
    // The number goes before the last extension: "report.txt" would become "report.2.txt", so the
    // file keeps its type.
    const auto dot = name.rfind('.');
    EXPECT_EQ(trashItem(again.string(), dir.path(), places), trash + "/files/" + name.substr(0, dot) + ".2" + name.substr(dot));
    EXPECT_EQ(trashItem((dir.path() / "work/folder").string(), dir.path(), places), trash + "/files/folder");
    EXPECT_TRUE(fs::exists(trash + "/files/folder/inner/x"));
    EXPECT_EQ(trashItem((dir.path() / "work/link").string(), dir.path(), places), trash + "/files/link");
    EXPECT_TRUE(fs::is_symlink(trash + "/files/link"));
    EXPECT_TRUE(fs::exists("/etc/hostname"));

    // A name taken in files/ without its record is skipped, never overwritten.
    dir.write("home/.local/share/Trash/files/orphan", "keep");
    // The free name has to be free in files/ as well as in info/. Here info/ has no record for
    // "orphan", yet the item becomes orphan.2, and the check below makes sure that no record was
    // left for the name that was passed over.
    const auto orphan = dir.write("work/orphan", "new");
    EXPECT_EQ(trashItem(orphan.string(), dir.path(), places), trash + "/files/orphan.2");
    EXPECT_EQ(readFile(trash + "/files/orphan"), "keep");
    EXPECT_FALSE(fs::exists(trash + "/info/orphan.trashinfo"));
}

// A name too long to take ".trashinfo" after it goes to the Trash under a shortened name
// that keeps its extension and its characters whole; its record keeps the whole path.
TEST(StorageTrash, ANameTooLongForItsRecordIsShortenedInTheTrash)
{
    test::TempDir dir;
    const auto places = placesIn(dir);
    std::string name;
    // 123 times two bytes and the four of ".log" make 250, which fits the usual limit of 255 for a
    // file name. With the ten bytes of ".trashinfo" it would be 260, so the item can exist while a
    // record under its full name can't.
    for (int i = 0; i < 123; ++i)
        name += "\xc3\xa9"; // é: two bytes each
    name += ".log"; // 250 bytes
    const std::string trash = places.dataHome + "/Trash";
    // The first pass moves the file away, so the second can create it again under the same name.
    // The shortened name is then taken, and the ".2" has to fit within the limit too.
    for (const std::string suffix : { "", ".2" }) {
        SCOPED_TRACE(suffix);
        const auto file = dir.write("work/" + name, "x");
        const std::string trashed = trashItem(file.string(), dir.path(), places);
        const std::string trashName = fs::path(trashed).filename().string();
        EXPECT_FALSE(fs::exists(file));
        EXPECT_LE(trashName.size() + std::strlen(".trashinfo"), size_t(NAME_MAX));
        EXPECT_TRUE(trashName.ends_with(suffix + ".log")) << trashName;
        // The last whole character has to end right where the suffix and ".log" begin. In a name
        // of 244 bytes without a suffix it would start at 238, as two bytes of character and four
        // of extension follow. A character cut in half would leave a stray byte there and move the
        // match forward.
        EXPECT_EQ(trashName.rfind("\xc3\xa9", trashName.size() - suffix.size() - 4), trashName.size() - suffix.size() - 6)
            << "no character is cut in two";
        EXPECT_EQ(restoredPath(fs::path(trash) / "info" / (trashName + ".trashinfo")), file.string());
    }
}

TEST(StorageTrash, RefusesWhatCannotBeTrashedAndLeavesItInPlace)
{
    test::TempDir dir;
    const auto places = placesIn(dir);
    // The root of the file system, a path that isn't absolute and an item that doesn't exist are
    // each refused.
    for (const std::string& path : { std::string("/"), std::string("relative/x"), (dir.path() / "missing").string() })
        EXPECT_THROW(trashItem(path, dir.path(), places), StorageError) << path;
    // A Trash that is a file, not a folder, is never replaced or bypassed.
    dir.write("home/.local/share/Trash", "not a folder");
    // The item itself is fine here, so the refusal comes from the Trash alone.
    const auto file = dir.write("work/a", "a");
    EXPECT_THROW(trashItem(file.string(), dir.path(), places), StorageError);
    EXPECT_TRUE(fs::exists(file));
}

namespace {

// Makes entries in folder impossible to remove (or possible again): a folder
// without write permission, or for root, who ignores that, an immutable one.
bool setFolderLocked(const fs::path& folder, bool locked)
{
    // Mode 0555 still lets the folder be listed and entered. It blocks adding and removing its
    // direct entries, not those of a subfolder, and the deletion test below relies on that
    // difference.
    if (::geteuid() != 0) {
        ::chmod(folder.c_str(), locked ? 0555 : 0755);
        return true;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // The flags are read first and written back with one bit changed, so the folder's other flags
    // survive. A file system without such flags makes this fail, and the caller skips its test.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = locked ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

} // namespace

// A permanent deletion that fails after part of a folder went says that part is
// gone, so the report never reads as if the folder were untouched.
TEST(StorageTrash, AFailedDeletionSaysWhatWentAlready)
{
    test::TempDir dir;
    dir.write("scan/gone/a", "a");
    dir.write("scan/gone/b", "b");
    dir.write("scan/gone/sub/c", "c");
    dir.write("scan/whole/d", "d");
    const auto scan = dir.path() / "scan";
    // The lock sits on the parent of "gone": what is inside can be deleted, but "gone" itself
    // can't be taken out of "scan".
    if (!setFolderLocked(scan, true))
        GTEST_SKIP() << "this file system can't make a folder immutable";
    // Unlocks on every way out of the test, a failed check included. It is declared after the
    // temporary folder and so is destroyed before it, which lets the clean-up remove the tree.
    struct Unlock {
        fs::path scan;
        ~Unlock()
        {
            setFolderLocked(scan / "whole", false);
            setFolderLocked(scan, false);
        }
    } unlock { scan };

    // Everything inside went; the folder itself stays, as its parent can't lose it.
    try {
        deleteItem((scan / "gone").string(), dir.path());
        ADD_FAILURE() << "the folder can't be deleted from a locked parent";
    } catch (const StorageError& error) {
        // The system's own wording after the colon is not compared, as it can differ between a
        // folder without write permission and an immutable one.
        EXPECT_EQ(std::string(error.what()).rfind("Couldn't delete " + (scan / "gone").string() + ": ", 0), 0u)
            << error.what();
        // The four are a, b, sub and sub/c. The folder "gone" isn't counted, because it is still
        // there.
        EXPECT_NE(std::string(error.what()).find(". 4 items inside " + (scan / "gone").string()
                      + " were deleted permanently already; the rest is still there."),
            std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(fs::exists(scan / "gone"));
    EXPECT_TRUE(fs::is_empty(scan / "gone"));

    // Nothing went: the plain reason, nothing more.
    setFolderLocked(scan, false);
    // The lock moves one level down. Now the parent could lose "whole", but d can't leave it, so
    // the folder never becomes empty and nothing is removed.
    setFolderLocked(scan / "whole", true);
    try {
        deleteItem((scan / "whole").string(), dir.path());
        ADD_FAILURE() << "a locked folder's entries can't be deleted";
    } catch (const StorageError& error) {
        EXPECT_EQ(std::string(error.what()).find("deleted permanently already"), std::string::npos) << error.what();
    }
    setFolderLocked(scan / "whole", false);
    EXPECT_TRUE(fs::exists(scan / "whole/d"));
}

// An item whose folder's path is longer than the system can name is refused
// with that reason, not as if its folder had gone.
TEST(StorageTrash, AnItemBeyondTheLongestPathIsRefusedForWhatItIs)
{
    test::TempDir dir;
    // Each step is 200 bytes, within the limit for one name, so only the path as a whole is too
    // long.
    const std::string step(200, 'd');
    std::string path = dir.path().string();
    int folder = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // A path this long can't be handed to the system in one piece, so every folder is made and
    // opened relative to the one before. A step adds 201 characters, and going 200 past the limit
    // makes the path of the item's own folder too long, not just that of the item.
    while (path.size() <= PATH_MAX + 200) {
        ASSERT_EQ(::mkdirat(folder, step.c_str(), 0755), 0) << std::strerror(errno);
        const int next = ::openat(folder, step.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        ASSERT_GE(next, 0);
        // The handle of the folder above is closed by now, so the descent holds one open folder at
        // a time.
        folder = next;
        path += "/" + step;
    }
    const int file = ::openat(folder, "item", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    ::close(folder);
    path += "/item";

    // Both ways of removal have to give the same reason. The item was created above and is still
    // there, so a message that it had gone would be false.
    for (const bool trash : { true, false }) {
        try {
            if (trash)
                trashItem(path, dir.path().string(), placesIn(dir));
            else
                deleteItem(path, dir.path().string());
            ADD_FAILURE() << "the item can't be named, so it stays";
        } catch (const StorageError& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find("its path is longer than this system can name"), std::string::npos) << text;
            EXPECT_EQ(text.find("removed meanwhile"), std::string::npos) << text;
        }
    }
}

TEST(StorageTrash, DeletesFoldersWithoutFollowingLinks)
{
    test::TempDir dir;
    const auto outside = dir.write("outside/keep", "keep");
    fs::create_directories(dir.path() / "gone/a/b");
    dir.write("gone/a/b/file", "x");
    // The link points to a folder that holds a file. A removal that went through it would take
    // outside/keep along, while the right one removes just the link.
    fs::create_directory_symlink(dir.path() / "outside", dir.path() / "gone/a/link");
    deleteItem((dir.path() / "gone").string(), dir.path());
    EXPECT_FALSE(fs::exists(dir.path() / "gone"));
    EXPECT_TRUE(fs::exists(outside));
    // A second deletion of the same path is an error, not a silent success.
    EXPECT_THROW(deleteItem((dir.path() / "gone").string(), dir.path()), StorageError);
    // The root is refused even when it is also given as the chosen place.
    EXPECT_THROW(deleteItem("/", "/"), StorageError);
}

// Runs inside a private mount namespace (see the next test): a tmpfs stands for
// a second disk, whose items go to its own Trash.
TEST(StorageTrash, TmpfsChild)
{
    // In an ordinary run of all tests the variable is not set and this test steps aside, since
    // mounting here would touch the machine's own mounts.
    const char* top = std::getenv("TARNEL_TRASH_TMPFS");
    if (!top)
        GTEST_SKIP() << "runs only inside the namespace the next test makes";
    ASSERT_EQ(::mount("tarnel-trash", top, "tmpfs", 0, "size=8m,mode=0755"), 0) << std::strerror(errno);
    TrashPlaces places;
    // This folder is not on the tmpfs, which lets the checks below tell the disk's own Trash from
    // the one in the home.
    places.dataHome = std::getenv("TARNEL_TRASH_HOME");
    places.uid = ::getuid();
    const std::string uid = std::to_string(places.uid);
    const std::string root(top);
    // Creates a file on the tmpfs with its own name as content and returns the full path for
    // trashItem.
    auto make = [&](const std::string& name) {
        std::ofstream(root + "/" + name) << name;
        return root + "/" + name;
    };

    // No shared .Trash: the user's own .Trash-$uid, with a path relative to the top.
    EXPECT_EQ(trashItem(make("a.txt"), root, places), root + "/.Trash-" + uid + "/files/a.txt");
    // A relative path stays right when the disk is later mounted somewhere else.
    EXPECT_EQ(restoredPath(root + "/.Trash-" + uid + "/info/a.txt.trashinfo"), "a.txt");
    EXPECT_FALSE(fs::exists(places.dataHome + "/Trash/files/a.txt")) << "nothing crosses to the home's disk";

    // A shared .Trash that is not sticky, or is a link, is not used.
    fs::create_directory(root + "/.Trash");
    // Open to everyone but without the sticky bit, so any user could rename or remove what others
    // put there.
    fs::permissions(root + "/.Trash", fs::perms::all);
    EXPECT_EQ(trashItem(make("b.txt"), root, places), root + "/.Trash-" + uid + "/files/b.txt");
    fs::remove(root + "/.Trash");
    fs::create_directory(root + "/elsewhere");
    // The link's target has the right permissions, so being a link is the one thing that rules it
    // out.
    fs::permissions(root + "/elsewhere", fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory_symlink(root + "/elsewhere", root + "/.Trash");
    EXPECT_EQ(trashItem(make("c.txt"), root, places), root + "/.Trash-" + uid + "/files/c.txt");
    // Not even the user's subfolder may be created behind the link.
    EXPECT_FALSE(fs::exists(root + "/elsewhere/" + uid));

    // A sticky shared .Trash: $topdir/.Trash/$uid.
    fs::remove(root + "/.Trash");
    fs::create_directory(root + "/.Trash");
    // The mode is set in a separate step because the one used at creation is cut down by the
    // process's umask.
    fs::permissions(root + "/.Trash", fs::perms::all | fs::perms::sticky_bit);
    EXPECT_EQ(trashItem(make("d.txt"), root, places), root + "/.Trash/" + uid + "/files/d.txt");
    EXPECT_EQ(restoredPath(root + "/.Trash/" + uid + "/info/d.txt.trashinfo"), "d.txt");

    // When the disk's own Trash can't take it, the item stays: no copy, no deletion.
    const std::string kept = make("e.txt");
    // The file was made before the disk turns read-only. The home Trash can still be written to,
    // so the missing e.txt there shows that the item was not carried over to another disk.
    ASSERT_EQ(::mount(nullptr, top, nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
    EXPECT_THROW(trashItem(kept, root, places), StorageError);
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(places.dataHome + "/Trash/files/e.txt"));
    EXPECT_THROW(trashItem(root + "/.Trash/" + uid + "/files/d.txt", root, places), StorageError) << "already trashed";
    ::umount(top);
}

namespace {

// Runs a program and returns its exit status, or -1 if it couldn't be started as a process or was
// ended by a signal. The arguments are taken by value because execvp wants pointers to writable
// characters.
int runWithEnvironment(std::vector<std::string> argv, const std::vector<std::pair<std::string, std::string>>& env)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    // The variables are set after the fork, so they reach the new program and not this one. If the
    // program can't be run, the child leaves with 125 through _exit, which skips the exit handlers
    // and buffered output it inherited from the test program.
    if (pid == 0) {
        for (const auto& [key, value] : env)
            ::setenv(key.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(125);
    }
    int status = 0;
    // A crash in the child tests ends in a signal and so becomes -1, which the callers don't take
    // for success.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

TEST(StorageTrash, UsesEachDisksOwnTrashOnATmpfs)
{
    test::TempDir dir;
    fs::create_directories(dir.path() / "top");
    fs::create_directories(dir.path() / "data");
    // Private propagation keeps the mounts made inside from showing up outside. For an ordinary
    // user, -r maps the account to root within the new namespace, as mounting needs that right.
    std::vector<std::string> unshare { "unshare", "-m", "--propagation", "private" };
    if (::geteuid() != 0)
        unshare.push_back("-r");
    auto probe = unshare;
    // Tries the real thing once, since many containers and kernels forbid it. A missing unshare
    // command also ends in the skip, and the trial mount goes away with its process.
    probe.insert(probe.end(), { "mount", "-t", "tmpfs", "none", (dir.path() / "top").string() });
    if (runWithEnvironment(probe, {}) != 0)
        GTEST_SKIP() << "no private mount namespace with tmpfs here";
    auto child = unshare;
    // The link is resolved here, because /proc/self/exe read later by unshare would name unshare
    // itself. The filter has to match the child test's name exactly, or its checks would not run.
    child.insert(child.end(),
        { fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=StorageTrash.TmpfsChild" });
    EXPECT_EQ(runWithEnvironment(child,
                  { { "TARNEL_TRASH_TMPFS", (dir.path() / "top").string() },
                      { "TARNEL_TRASH_HOME", (dir.path() / "data").string() } }),
        0)
        << "the tmpfs checks failed (their output is above)";
    // Seen from outside the namespace, the mount point is still the plain empty folder made above.
    EXPECT_TRUE(fs::is_empty(dir.path() / "top")) << "the tmpfs stayed inside its namespace";
}

TEST(StorageTrash, RefusesPathsNotInNormalFormOrOutsideTheirRoot)
{
    test::TempDir dir;
    const auto places = placesIn(dir);
    const auto precious = dir.write("outside/deep/x", "keep");
    // This file exists, so a wrong spelling of its path in the table below is refused for the
    // spelling and not because nothing is there.
    dir.write("scan/sub/x", "scan");
    fs::create_directory_symlink(dir.path() / "outside/deep", dir.path() / "scan/sub/link");
    const std::string scan = (dir.path() / "scan").string();
    struct Case {
        std::string path;
        std::string root;
    };
    // In the first row the text and the kernel disagree. Read as text, link/../x is scan/sub/x,
    // but the link leads to outside/deep, so the kernel would arrive at outside/x. Refusing such
    // forms outright leaves no room for two readings.
    const std::vector<Case> cases {
        { scan + "/sub/link/../x", scan }, // the kernel would resolve it beside the link's target
        { scan + "/sub//x", scan },
        { scan + "/sub/./x", scan },
        { scan + "/sub/x/", scan },
        { scan + "/sub/..", scan },
        { scan + "/sub/link/x", scan }, // through a link on the way
        { precious.string(), scan },     // outside the chosen place
        { scan, scan },                  // the chosen place itself
        { scan + "/sub/x", scan + "/" }, // a root not in normal form
    };
    for (const auto& c : cases) {
        EXPECT_THROW(deleteItem(c.path, c.root), StorageError) << c.path;
        EXPECT_THROW(trashItem(c.path, c.root, places), StorageError) << c.path;
    }
    EXPECT_EQ(readFile(precious), "keep");
    EXPECT_EQ(readFile(dir.path() / "scan/sub/x"), "scan");
    // Both files are named x, so a single look into the Trash covers either of them having been
    // moved.
    EXPECT_FALSE(fs::exists(places.dataHome + "/Trash/files/x"));
}

// An ancestor of the item swapped for a link to another tree, again and again
// while items are removed, never takes the removal outside the chosen place.
TEST(StorageTrash, AnAncestorSwappedForALinkNeverSendsTheRemovalOutside)
{
    test::TempDir dir;
    const auto places = placesIn(dir);
    // The file behind the link has the same name as the one made in each round, so a removal that
    // took the wrong way would find something to take.
    dir.write("outside/b/precious", "keep");
    fs::create_directories(dir.path() / "scan/d");
    fs::create_directory_symlink(dir.path() / "outside/b", dir.path() / "scan/l");
    const std::string scan = (dir.path() / "scan").string();
    const int scanFd = ::open(scan.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // This handle stays with the real folder whatever name it has at the moment, so files can be
    // put into it during the swapping.
    const int realFd = ::open((scan + "/d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(scanFd, 0);
    ASSERT_GE(realFd, 0);

    std::atomic<bool> stop { false };
    // The exchange is one atomic step: "d" is there throughout, now as the real folder and now as
    // the link. A removal can therefore meet the change between any two of its own steps.
    std::thread swapper([&] {
        while (!stop.load())
            ::renameat2(scanFd, "d", scanFd, "l", RENAME_EXCHANGE);
    });
    int removed = 0;
    for (int round = 0; round < 2000; ++round) {
        // A file left over from a refused round is simply opened again, as O_CREAT without O_EXCL
        // accepts an existing one.
        const int made = ::openat(realFd, "precious", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (made >= 0)
            ::close(made);
        // Refusals are expected whenever "d" is the link at that moment, so they are not failures.
        // Odd rounds go to the Trash and even rounds delete, which puts both ways under the same
        // race.
        try {
            if (round % 2)
                trashItem(scan + "/d/precious", scan, places);
            else
                deleteItem(scan + "/d/precious", scan);
            ++removed;
        } catch (const StorageError&) {
        }
        // Checked in every round, so a failure names the round in which the outside file was lost.
        ASSERT_EQ(readFile(dir.path() / "outside/b/precious"), "keep") << "round " << round;
    }
    // The flag has to be set before the join, or the thread would go on swapping and the join
    // would not return. The handles are closed after that, because the thread uses one of them.
    stop = true;
    swapper.join();
    ::close(realFd);
    ::close(scanFd);
    // If every round had been refused, the untouched outside file would prove nothing.
    EXPECT_GT(removed, 0) << "the real folder was never reached";
}

// Runs inside a private mount namespace (see the next test): folders and a file
// of another tree bind-mounted inside the chosen place stay, with their sources.
TEST(StorageTrash, BindMountChild)
{
    const char* base = std::getenv("TARNEL_TRASH_BIND");
    if (!base)
        GTEST_SKIP() << "runs only inside the namespace the next test makes";
    const std::string top(base);
    const std::string scan = top + "/scan";
    // A bind mount shows the same files at a second place, so deleting through it would delete the
    // source. One mount covers a folder and the next a single file.
    ASSERT_EQ(::mount((top + "/outside/src").c_str(), (scan + "/d/m").c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    ASSERT_EQ(::mount((top + "/outside/file").c_str(), (scan + "/e/file").c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    TrashPlaces places;
    places.dataHome = top + "/data";
    places.uid = ::getuid();
    // Covers both mounts themselves and the folders that hold them. A folder is refused as a whole
    // even though it also has ordinary content.
    for (const std::string& item : { scan + "/d", scan + "/d/m", scan + "/e", scan + "/e/file" }) {
        try {
            deleteItem(item, scan);
            ADD_FAILURE() << item << " was deleted";
        } catch (const StorageError& error) {
            EXPECT_NE(std::string(error.what()).find("stay in place"), std::string::npos) << error.what();
        }
        EXPECT_THROW(trashItem(item, scan, places), StorageError) << item;
    }
    EXPECT_EQ(readFile(top + "/outside/src/f"), "source");
    EXPECT_EQ(readFile(top + "/outside/file"), "file");
    // The sibling could have been removed without trouble, so its presence shows that the search
    // for mounts comes before the first removal.
    EXPECT_TRUE(fs::exists(scan + "/d/sibling")) << "nothing was removed before the refusal";
    EXPECT_FALSE(fs::exists(places.dataHome + "/Trash/files/d"));
    // Beside the mount, items still go.
    deleteItem(scan + "/d/sibling", scan);
    EXPECT_FALSE(fs::exists(scan + "/d/sibling"));
    ::umount((scan + "/d/m").c_str());
    ::umount((scan + "/e/file").c_str());
}

TEST(StorageTrash, KeepsFoldersHoldingABindMount)
{
    test::TempDir dir;
    dir.write("outside/src/f", "source");
    dir.write("outside/file", "file");
    dir.write("scan/d/sibling", "s");
    // An empty file is enough here: a file can only be bind-mounted onto an existing file, and its
    // content is hidden while the mount lasts.
    dir.write("scan/e/file", "");
    fs::create_directories(dir.path() / "scan/d/m");
    fs::create_directories(dir.path() / "data");
    std::vector<std::string> unshare { "unshare", "-m", "--propagation", "private" };
    if (::geteuid() != 0)
        unshare.push_back("-r");
    auto probe = unshare;
    // The trial uses the same kind of mount on the same folders as the child test, so where it
    // works the child's first mount should work too.
    probe.insert(probe.end(),
        { "mount", "--bind", (dir.path() / "outside/src").string(), (dir.path() / "scan/d/m").string() });
    if (runWithEnvironment(probe, {}) != 0)
        GTEST_SKIP() << "no private mount namespace for a bind mount here (needs root or unshare -rm)";
    auto child = unshare;
    child.insert(child.end(),
        { fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=StorageTrash.BindMountChild" });
    EXPECT_EQ(runWithEnvironment(child, { { "TARNEL_TRASH_BIND", dir.path().string() } }), 0)
        << "the bind mount checks failed (their output is above)";
    // Read again from outside the namespace, where the source is seen directly and not through a
    // mount.
    EXPECT_EQ(readFile(dir.path() / "outside/src/f"), "source");
    EXPECT_TRUE(fs::is_empty(dir.path() / "scan/d/m")) << "the mount stayed inside its namespace";
}
