/*
 * Decides whether the folder the program runs from may be swapped for an update, names the folders
 * beside it, deletes folder trees and reads the build number. The gathered facts go into
 * canInstallInPlace, which derives the folder from the executable's path and refuses at the first
 * condition that fails. removeTree opens the parent and passes the last name to removeTreeAt,
 * which empties the directory through the recursive removeEntriesOf before removing it. Deletion
 * works relative to open directory descriptors, so renaming a folder higher up does not redirect
 * it. No state is kept between calls.
 */
#include "updater/InstallFolder.h"

#include "base/XdgDirs.h"
#include "updater/UpdateFeed.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

namespace {

// Compares whole components, so /usr/local lies within /usr but /usrlocal does not, and equal
// paths count as within. It is a comparison of text: links and ".." are not resolved.
bool pathIsWithin(const std::filesystem::path& inner, const std::filesystem::path& outer)
{
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue; // a trailing separator
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

bool ownedDirectory(const std::filesystem::path& path, uid_t user, struct stat& st)
{
    // lstat makes a link to a directory fail the test. `st` is handed back because the caller
    // later compares its device with the parent's.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == user;
}

std::filesystem::path withSuffix(const std::filesystem::path& folder, const char* suffix)
{
    std::string text = folder.native();
    // With the slash left on, "/a/tarnel/" would become "/a/tarnel/.new", a folder inside instead
    // of beside.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return std::filesystem::path(text + suffix);
}

// Takes over `folder`: closedir closes it once fdopendir has succeeded, and the failure branch
// closes it by hand. The caller must not use or close it afterwards.
bool removeEntriesOf(int folder, dev_t device)
{
    DIR* dir = ::fdopendir(folder);
    if (!dir) {
        ::close(folder);
        return false;
    }
    // The names are collected before anything is unlinked, because changing a directory while
    // readdir walks it can make entries be missed.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    bool ok = true;
    const int fd = ::dirfd(dir);
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished in the meantime is as good as removed. Other errors spoil the
            // result, but the loop goes on and deletes what it can.
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev != device) {
                ok = false; // something is mounted there: leave it
                continue;
            }
            // O_NOFOLLOW makes the open fail if the directory was replaced by a link since fstatat
            // looked at it.
            const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !removeEntriesOf(child, device)) {
                ok = false;
                continue;
            }
            // unlinkat stands left of `&& ok` so that it still runs after an earlier entry has
            // failed.
            ok = (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
        } else {
            ok = (::unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT) && ok;
        }
    }
    ::closedir(dir);
    return ok;
}

} // namespace

InstallFacts currentInstallFacts()
{
    InstallFacts facts;
    std::error_code error;
    // A failed read leaves the path empty, which installFolderOf refuses as not absolute.
    facts.executable = std::filesystem::read_symlink("/proc/self/exe", error);
    facts.home = xdg::homeDir();
    facts.sandboxed = std::getenv("FLATPAK_ID") || std::getenv("SNAP") || ::access("/.flatpak-info", F_OK) == 0;
    facts.user = ::geteuid();
    return facts;
}

std::optional<std::filesystem::path> installFolderOf(const std::filesystem::path& executable)
{
    if (!executable.is_absolute() || executable.filename() != "tarnel")
        return std::nullopt;
    const auto bin = executable.parent_path();
    if (bin.filename() != "bin")
        return std::nullopt;
    const auto folder = bin.parent_path();
    // /bin/tarnel would give the root folder itself, which must never be replaced;
    // /opt/x/bin/tarnel gives /opt/x.
    if (folder.empty() || folder == folder.root_path())
        return std::nullopt;
    return folder;
}

std::filesystem::path buildFileOf(const std::filesystem::path& folder)
{
    return folder / "share" / "tarnel" / "build";
}

bool canInstallInPlace(const InstallFacts& facts)
{
    if (facts.sandboxed)
        return false;
    const auto folder = installFolderOf(facts.executable);
    if (!folder)
        return false;
    for (const char* system : { "/usr", "/app", "/snap" }) {
        if (pathIsWithin(*folder, system))
            return false;
    }
    // Replacing the home folder, or a folder that holds it, would take the user's files along.
    if (!facts.home.empty() && pathIsWithin(facts.home, *folder))
        return false;
    // A program in ~/.local/bin would make ~/.local the install folder, and other programs keep
    // their files there too.
    if (folder->filename() == ".local")
        return false;
    struct stat folderStat {};
    struct stat parentStat {};
    struct stat program {};
    struct stat marker {};
    if (!ownedDirectory(*folder, facts.user, folderStat) || ::lstat(facts.executable.c_str(), &program) != 0
        || !S_ISREG(program.st_mode) || program.st_uid != facts.user)
        return false;
    // The install step's marker; a build tree has none.
    if (::lstat(buildFileOf(*folder).c_str(), &marker) != 0 || !S_ISREG(marker.st_mode))
        return false;
    // Renaming the folder changes entries in its parent, so write access to the folder alone is
    // not enough.
    if (::access(folder->c_str(), W_OK) != 0 || ::access(folder->parent_path().c_str(), W_OK) != 0)
        return false;
    // The swap is a rename beside the folder: both must be on one file system.
    if (::stat(folder->parent_path().c_str(), &parentStat) != 0 || parentStat.st_dev != folderStat.st_dev)
        return false;
    return true;
}

std::filesystem::path stagedFolderOf(const std::filesystem::path& folder)
{
    return withSuffix(folder, ".new");
}

std::filesystem::path previousFolderOf(const std::filesystem::path& folder)
{
    return withSuffix(folder, ".previous");
}

std::filesystem::path removingFolderOf(const std::filesystem::path& folder)
{
    return withSuffix(folder, ".removing");
}

bool removeTreeAt(int parent, const std::string& name)
{
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    // A link ends up here too, since fstatat did not follow it: the link is removed and its target
    // stays.
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT;
    const int folder = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false;
    // The name may have come to mean another directory between the two calls. Inode and device
    // together identify a directory, so both must match before anything in it is deleted.
    struct stat opened {};
    if (::fstat(folder, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) {
        ::close(folder);
        return false; // it changed under us
    }
    const bool emptied = removeEntriesOf(folder, st.st_dev);
    return emptied && (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

bool removeTree(const std::filesystem::path& path)
{
    // A bare relative name has no parent path, so it is looked up in the current directory.
    const auto parentPath = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    const int parent = ::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return errno == ENOENT;
    const bool removed = removeTreeAt(parent, path.filename().native());
    ::close(parent);
    return removed;
}

std::optional<int64_t> readBuildFile(const std::filesystem::path& folder)
{
    // A marker that is a link is not read, which matches canInstallInPlace asking for a regular
    // file.
    const int fd = ::open(buildFileOf(folder).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[64];
    std::size_t filled = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + filled, sizeof buffer - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        filled += std::size_t(n);
        if (filled == sizeof buffer)
            break;
    }
    ::close(fd);
    if (filled == sizeof buffer)
        return std::nullopt; // longer than any number
    std::string_view text(buffer, filled);
    // Line ends alone are dropped: "4711\r\n" reads as 4711, while "4711 " keeps its blank and is
    // refused by the parser.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return parseDecimalInteger(text);
}

} // namespace tarnel
