/*
 * Moves items to a Trash folder on their own file system, or deletes them permanently. Both routes
 * start from a HeldItem, whose parent descriptor and name are used for the actual change instead
 * of the full path. Trashing picks the home Trash or the disk's own by device, writes a .trashinfo
 * record to claim a free name, then renames the item into files/. Deleting walks the tree through
 * folder descriptors and stops at other mounts. Failures are thrown as StorageError, and deletion
 * adds how much is already gone.
 */
#include "storage/StorageTrash.h"

#include "storage/HeldItem.h"
#include "storage/StorageError.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <dirent.h>
#include <fcntl.h>
#include <vector>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

namespace {

// Sole owner of one descriptor, with -1 for none. It can be moved but not copied, so a descriptor
// is closed once, also when fail() throws midway through a function.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) { }
    Fd(Fd&& other) noexcept : m_fd(other.release()) { }
    Fd& operator=(Fd&& other) noexcept
    {
        // Without this test, assigning an object to itself would close the descriptor it is meant
        // to keep.
        if (this != &other) {
            reset();
            m_fd = other.release();
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() { int fd = m_fd; m_fd = -1; return fd; }
    void reset() { if (m_fd >= 0) ::close(m_fd); m_fd = -1; }
private:
    int m_fd;
};

// Failures of the helpers here are thrown this way; topTrash catches them to try its second place,
// and deleteHeld to add a count.
[[noreturn]] void fail(const std::string& text)
{
    throw StorageError(StorageError::Kind::failed, text);
}

std::string errnoText(int error) { return std::strerror(error); }

// "/a" and a name without a slash both give "/", so the loops that climb with it come to an end
// there.
std::string parentOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

// The device of path, or of its nearest existing ancestor.
std::optional<dev_t> deviceOf(std::string path)
{
    // The data home may not exist yet. If /home/u/.local/share is missing, the device of
    // /home/u/.local answers, or that of /home/u, which is where homeTrash would create the rest.
    for (;;) {
        struct stat st { };
        if (::stat(path.c_str(), &st) == 0)
            return st.st_dev;
        if (path == "/" || path.empty())
            return std::nullopt;
        path = parentOf(path);
    }
}

// The mount point of the file system holding folder: the highest ancestor on the same device.
std::string topDirectory(const std::string& folder, dev_t device)
{
    // For an item in /mnt/disk/a, the climb accepts /mnt/disk, sees another device at /mnt and
    // returns /mnt/disk.
    std::string top = folder;
    while (top != "/") {
        const std::string up = parentOf(top);
        struct stat st { };
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != device)
            break;
        top = up;
    }
    return top;
}

// Opens (making it 0700 when absent) the folder name inside at, never through a link.
Fd openOrMakeFolder(int at, const char* name, const std::string& shown)
{
    // An existing entry is accepted here whatever its type; the open below then refuses it if it
    // is a link or not a folder.
    if (::mkdirat(at, name, 0700) != 0 && errno != EEXIST)
        fail("Couldn't make the Trash folder " + shown + ": " + errnoText(errno) + ".");
    Fd fd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        fail("Couldn't open the Trash folder " + shown + ": " + errnoText(errno) + ".");
    return fd;
}

// Owner and mode are read from the opened descriptor, so they describe the very folder used
// afterwards. The mask 022 refuses folders that the group or others may write to.
Fd openOwnedFolder(int at, const char* name, const std::string& shown, unsigned uid)
{
    Fd fd = openOrMakeFolder(at, name, shown);
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0 || st.st_uid != uid || (st.st_mode & 022) != 0)
        fail("The Trash folder " + shown + " belongs to someone else.");
    return fd;
}

// The two descriptors are what records and items are written through; path serves for messages,
// the already-in-Trash test and the returned location.
struct TrashFolder {
    std::string path; // the trash folder (holding files/ and info/)
    std::string pathBase; // Path= is relative to this folder when not empty
    Fd files;
    Fd info;
};

// Leaves pathBase empty, which makes trashHeld record the item's absolute path.
TrashFolder homeTrash(const TrashPlaces& places)
{
    TrashFolder trash;
    trash.path = places.dataHome + "/Trash";
    // The data home itself may be missing on a fresh account.
    std::string made;
    // Creates each missing level in turn: for /home/u/.local/share it tries /home, /home/u,
    // /home/u/.local and then the whole path. Levels that exist answer EEXIST and are passed over.
    for (size_t at = 1; at <= places.dataHome.size(); ++at) {
        if (at == places.dataHome.size() || places.dataHome[at] == '/') {
            made = places.dataHome.substr(0, at);
            if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
                fail("Couldn't make " + made + ": " + errnoText(errno) + ".");
        }
    }
    // The data home may itself be a link, so O_NOFOLLOW is absent here; Trash and the folders
    // below it are opened with it.
    Fd home(::open(places.dataHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!home.valid())
        fail("Couldn't open " + places.dataHome + ": " + errnoText(errno) + ".");
    Fd folder = openOwnedFolder(home.get(), "Trash", trash.path, places.uid);
    trash.files = openOwnedFolder(folder.get(), "files", trash.path + "/files", places.uid);
    trash.info = openOwnedFolder(folder.get(), "info", trash.path + "/info", places.uid);
    return trash;
}

// For user 1000 and the top /mnt/disk, tries /mnt/disk/.Trash/1000 first and then
// /mnt/disk/.Trash-1000.
TrashFolder topTrash(const std::string& top, const TrashPlaces& places)
{
    Fd topFd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!topFd.valid())
        fail("Couldn't open " + top + ": " + errnoText(errno) + ".");
    const std::string uid = std::to_string(places.uid);
    // Keeps a top of "/" from giving paths that begin with two slashes.
    const std::string prefix = top == "/" ? "" : top;
    TrashFolder trash;
    trash.pathBase = top;
    // The administrator's shared .Trash: a real sticky folder, never a link.
    struct stat shared { };
    // The sticky bit keeps users from removing or renaming each other's folders inside the shared
    // one.
    if (::fstatat(topFd.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode)
        && (shared.st_mode & S_ISVTX)) {
        Fd sharedFd(::openat(topFd.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sharedFd.valid()) {
            // A shared Trash that can't be used must not stop the move. Whatever was opened before
            // the failure is closed when the assignments below replace it.
            try {
                trash.path = prefix + "/.Trash/" + uid;
                Fd folder = openOwnedFolder(sharedFd.get(), uid.c_str(), trash.path, places.uid);
                trash.files = openOwnedFolder(folder.get(), "files", trash.path + "/files", places.uid);
                trash.info = openOwnedFolder(folder.get(), "info", trash.path + "/info", places.uid);
                return trash;
            } catch (const StorageError&) {
                // fall through to .Trash-$uid
            }
        }
    }
    const std::string own = ".Trash-" + uid;
    trash.path = prefix + "/" + own;
    Fd folder = openOwnedFolder(topFd.get(), own.c_str(), trash.path, places.uid);
    trash.files = openOwnedFolder(folder.get(), "files", trash.path + "/files", places.uid);
    trash.info = openOwnedFolder(folder.get(), "info", trash.path + "/info", places.uid);
    return trash;
}

// Local time without a zone, as the DeletionDate line of a trash record expects.
std::string deletionDateText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local { };
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// write may take only part of the bytes, so it is repeated from where it stopped. An interrupted
// call is tried again; a result of zero counts as failure, which rules out an endless loop.
bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// The record's name is the trash name and ".trashinfo", which must fit in a name.
constexpr size_t MostTrashName = NAME_MAX - std::string_view(".trashinfo").size();

// Attempt 1 keeps the name as it is, unless it is too long; later attempts put their number before
// the extension.
std::string candidateName(const std::string& name, int attempt)
{
    // "report.txt" → "report.2.txt"; a name without an extension gets ".2".
    std::string stem = name;
    std::string extension;
    const auto dot = name.rfind('.');
    // A dot in first place marks a hidden name, not an extension: ".profile" becomes ".profile.2".
    if (dot != std::string::npos && dot != 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    const std::string suffix = attempt == 1 ? std::string() : "." + std::to_string(attempt);
    // NAME_MAX is 255 on Linux and ".trashinfo" takes 10, which leaves 245 bytes. A 250-byte name
    // ending in ".txt" at attempt 2 keeps 239 bytes of its stem, plus ".2" and ".txt".
    if (stem.size() + suffix.size() + extension.size() > MostTrashName) {
        // A name too long for its record is shortened, keeping its extension: the record
        // keeps the whole original path, which is what a restore puts back.
        if (extension.size() + suffix.size() >= MostTrashName / 2) {
            // An extension this long would leave little room for the stem, so the whole name is
            // cut as one piece.
            stem = name;
            extension.clear();
        }
        size_t keep = MostTrashName - suffix.size() - extension.size();
        // stem[keep] is the first byte to be dropped. While it is a UTF-8 continuation byte the
        // cut moves back, so a character goes entirely or stays entirely.
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
            --keep; // never inside a character
        stem.resize(keep);
    }
    return stem + suffix + extension;
}

// Declared ahead because removeTree and removeEntries call each other.
void removeTree(
    int parent, const std::string& name, const MountIdentity& mount, const std::string& shown, size_t& removed);

void removeEntries(int folder, const MountIdentity& mount, const std::string& shown, size_t& removed)
{
    // A second descriptor for the same folder, because fdopendir takes over the one it gets and
    // closedir closes it, while folder is still needed for the removals below.
    Fd listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* dir = listing.valid() ? ::fdopendir(listing.get()) : nullptr;
    if (!dir)
        fail("Couldn't read " + shown + ": " + errnoText(errno) + ".");
    // Given up only once the stream owns it; if fdopendir fails, listing still closes it.
    listing.release();
    // The names are collected before anything is removed, since deleting entries while readdir
    // runs could make the listing skip some.
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error; only errno tells them apart, so it
    // must be zero beforehand.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0)
        fail("Couldn't read " + shown + ": " + errnoText(readError) + ".");
    for (const auto& name : names)
        removeTree(folder, name, mount, shown + "/" + name, removed);
}

// removed counts the entries that went, so a failure can say what is gone already.
void removeTree(
    int parent, const std::string& name, const MountIdentity& mount, const std::string& shown, size_t& removed)
{
    struct stat st { };
    const auto entry = mountIdentityAt(parent, name.c_str(), &st);
    if (!entry) {
        // An entry that has vanished meanwhile counts as done, but is not added to removed.
        if (errno == ENOENT)
            return;
        fail("Couldn't delete " + shown + ": " + errnoText(errno) + ".");
    }
    // Mounts were looked for before anything went; one found now was mounted
    // meanwhile, and the walk never enters it.
    if (!entry->sameAs(mount))
        fail("Couldn't delete " + shown + ": a disk is mounted there. Disks and user home folders stay in place.");
    if (S_ISDIR(st.st_mode)) {
        Fd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.valid())
            fail("Couldn't delete " + shown + ": " + errnoText(errno) + ".");
        // The name could have been given to another folder between the look and the open. Inode
        // and mount of the opened folder must match what was examined before its contents are
        // touched.
        struct stat opened { };
        const auto openedMount = mountIdentityAt(folder.get(), "", &opened);
        if (!openedMount || opened.st_ino != st.st_ino || !openedMount->sameAs(mount))
            fail("Couldn't delete " + shown + ": it changed while it was deleted.");
        // The contents go first, because AT_REMOVEDIR removes only an empty folder.
        removeEntries(folder.get(), mount, shown, removed);
        if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0)
            fail("Couldn't delete " + shown + ": " + errnoText(errno) + ".");
        ++removed;
        return;
    }
    // A link is removed itself; what it points to is left alone.
    if (::unlinkat(parent, name.c_str(), 0) == 0)
        ++removed;
    else if (errno != ENOENT)
        fail("Couldn't delete " + shown + ": " + errnoText(errno) + ".");
}

// Deletes the held item; when it fails inside a folder after some of the
// folder's entries went, the error says so: what was deleted can't come back.
void deleteHeld(const HeldItem& held, const std::string& path)
{
    size_t removed = 0;
    try {
        removeTree(held.parent(), held.name(), held.mount(), path, removed);
    } catch (const StorageError& error) {
        // Nothing has gone yet, so the original error is passed on unchanged. Otherwise the count
        // is added, including entries deep inside subfolders.
        if (removed == 0)
            throw;
        fail(std::string(error.what()) + " " + (removed == 1 ? std::string("1 item") : std::to_string(removed) + " items")
            + " inside " + path + " " + (removed == 1 ? "was" : "were")
            + " deleted permanently already; the rest is still there.");
    }
}

} // namespace

TrashPlaces TrashPlaces::current()
{
    TrashPlaces places;
    places.uid = ::getuid();
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory specification demands.
    if (data && data[0] == '/') {
        places.dataHome = data;
    } else {
        const char* home = std::getenv("HOME");
        places.dataHome = std::string(home && home[0] == '/' ? home : "/") + "/.local/share";
    }
    // "/Trash" is appended to this path later, so trailing slashes would end up doubled.
    while (places.dataHome.size() > 1 && places.dataHome.back() == '/')
        places.dataHome.pop_back();
    return places;
}

// Percent-encodes byte by byte and keeps slashes: "a b" becomes "a%20b", and "é" in UTF-8 becomes
// "%C3%A9".
std::string trashInfoPathText(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::strchr("/-_.!~*'()", c) != nullptr;
        // strchr also finds the terminating zero of its list, so a zero byte would pass as plain
        // without the second test.
        if (plain && c != 0) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

namespace {

// Returns the item's new path in files/. The record is written before the move, and is removed
// again if the move fails, so that an item in the Trash has its record.
std::string trashHeld(const HeldItem& held, const std::string& path, const TrashPlaces& places)
{
    const int parentFd = held.parent();
    const std::string& name = held.name();
    const struct stat& item = held.stat();
    const std::string parent = held.parentPath();
    // The path through the held parent, which may differ from path when that one leads through a
    // link.
    const std::string real = (parent == "/" ? "" : parent) + "/" + name;

    TrashFolder trash;
    // A rename cannot cross file systems, so the home Trash serves only items on its own device;
    // others go to a Trash at the top of their disk.
    const auto homeDevice = deviceOf(places.dataHome);
    if (homeDevice && *homeDevice == item.st_dev) {
        trash = homeTrash(places);
    } else {
        trash = topTrash(topDirectory(parent, item.st_dev), places);
    }
    // Confirms the device of the opened files/ folder, which could be a mount of its own, before
    // any record is written.
    struct stat filesStat { };
    if (::fstat(trash.files.get(), &filesStat) != 0 || filesStat.st_dev != item.st_dev)
        fail("Couldn't move " + path + " to the Trash: its Trash is on another file system.");
    // The added slash keeps .Trash-10001 from being taken for something inside .Trash-1000.
    const auto inTrash = [&](const std::string& p) { return p == trash.path || p.rfind(trash.path + "/", 0) == 0; };
    if (inTrash(path) || inTrash(real))
        fail("Couldn't move " + path + " to the Trash: it is already in the Trash.");

    // A disk's own Trash records the path below the disk's top, which the
    // kernel's path of the item starts with.
    std::string recorded = path;
    // With the top /mnt/disk, the item /mnt/disk/a/b is recorded as "a/b". For a top of "/" only
    // the leading slash is dropped.
    if (!trash.pathBase.empty() && trash.pathBase != "/")
        recorded = real.substr(trash.pathBase.size() + 1);
    else if (trash.pathBase == "/")
        recorded = real.substr(1);
    const std::string info
        = "[Trash Info]\nPath=" + trashInfoPathText(recorded) + "\nDeletionDate=" + deletionDateText() + "\n";

    for (int attempt = 1; attempt < 10000; ++attempt) {
        const std::string candidate = candidateName(name, attempt);
        const std::string infoName = candidate + ".trashinfo";
        // O_EXCL makes creating the record the claim on the name: if two programs try the same
        // one, a single one succeeds and the other moves on to the next candidate.
        Fd infoFd(::openat(trash.info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
            0600));
        if (!infoFd.valid()) {
            if (errno == EEXIST)
                continue;
            if (errno == ENAMETOOLONG)
                fail("Couldn't move " + path + " to the Trash: its name is too long for the Trash.");
            fail("Couldn't move " + path + " to the Trash: " + errnoText(errno) + ".");
        }
        if (!writeAll(infoFd.get(), info)) {
            // Saved first, because unlinkat may overwrite errno.
            const int error = errno;
            ::unlinkat(trash.info.get(), infoName.c_str(), 0);
            fail("Couldn't move " + path + " to the Trash: " + errnoText(error) + ".");
        }
        infoFd.reset();
        // RENAME_NOREPLACE makes the move fail with EEXIST when files/ already has that name; a
        // plain rename could overwrite the earlier item.
        if (::renameat2(parentFd, name.c_str(), trash.files.get(), candidate.c_str(), RENAME_NOREPLACE) == 0)
            return trash.path + "/files/" + candidate;
        const int error = errno;
        ::unlinkat(trash.info.get(), infoName.c_str(), 0);
        if (error == EEXIST)
            continue; // files/ holds an entry without its record: take the next name
        // Can happen despite equal device numbers, since Linux refuses to rename between two
        // mounts of one file system.
        if (error == EXDEV)
            fail("Couldn't move " + path + " to the Trash: its Trash is on another file system.");
        fail("Couldn't move " + path + " to the Trash: " + errnoText(error) + ".");
    }
    fail("Couldn't move " + path + " to the Trash: no free name is left for it.");
}

} // namespace

std::string trashItem(const std::string& path, const std::string& root, const TrashPlaces& places)
{
    // The temporary HeldItem lives until the whole expression ends, so its parent descriptor stays
    // usable throughout trashHeld.
    return trashHeld(HeldItem(path, root, "Couldn't move " + path + " to the Trash"), path, places);
}

std::string trashItem(
    const std::string& path, const std::string& root, const StorageStamp& measured, const TrashPlaces& places)
{
    // Passes the stamp taken at measuring time to HeldItem; the move itself is the same as without
    // one.
    return trashHeld(HeldItem(path, root, "Couldn't move " + path + " to the Trash", &measured), path, places);
}

// Bypasses the Trash, so nothing removed here can be restored.
void deleteItem(const std::string& path, const std::string& root)
{
    const HeldItem held(path, root, "Couldn't delete " + path);
    deleteHeld(held, path);
}

void deleteItem(const std::string& path, const std::string& root, const StorageStamp& measured)
{
    // Here too the earlier stamp goes to HeldItem, before deleteHeld removes the first entry.
    const HeldItem held(path, root, "Couldn't delete " + path, &measured);
    deleteHeld(held, path);
}

} // namespace tarnel
