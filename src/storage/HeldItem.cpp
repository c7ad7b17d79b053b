#include "storage/HeldItem.h"

#include "platform/MountTable.h"
#include "storage/StorageError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tarnel {

namespace {

[[noreturn]] void refuseHeld(const std::string& action, const std::string& why)
{
    throw StorageError(StorageError::Kind::failed, action + ": " + why);
}

void closeHeld(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The folder at the relative path below `at`, through no link and never above
// `at`; -1 with errno set when it can't be opened so.
int openFolderBeneath(int at, const std::vector<std::string>& components, size_t count)
{
    if (count == 0)
        return ::fcntl(at, F_DUPFD_CLOEXEC, 0);
#ifdef SYS_openat2
    std::string relative;
    for (size_t i = 0; i < count; ++i)
        relative += (i ? "/" : "") + components[i];
    open_how how { };
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, at, relative.c_str(), &how, sizeof how);
    if (fd >= 0)
        return int(fd);
    // Only a kernel (or a sandbox) without openat2 falls back to the walk below.
    // A path longer than the kernel takes in one call is walked too.
    if (errno != ENOSYS && errno != EPERM && errno != E2BIG && errno != ENAMETOOLONG)
        return -1;
#endif
    int folder = ::fcntl(at, F_DUPFD_CLOEXEC, 0);
    for (size_t i = 0; folder >= 0 && i < count; ++i) {
        const int next = ::openat(folder, components[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(folder);
        folder = next;
        errno = error;
    }
    return folder;
}

std::string pathOfDescriptor(int fd)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string target(4096, '\0');
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
        if (n < 0)
            return {};
        if (size_t(n) < target.size()) {
            target.resize(size_t(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

} // namespace

std::optional<MountIdentity> mountIdentityAt(int at, const char* name, struct stat* st)
{
    struct statx sx { };
    const int flags = AT_SYMLINK_NOFOLLOW | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
    if (::statx(at, name, flags, STATX_BASIC_STATS | STATX_MNT_ID, &sx) != 0)
        return std::nullopt;
    MountIdentity identity;
    identity.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    if (sx.stx_mask & STATX_MNT_ID)
        identity.mountId = sx.stx_mnt_id;
    if (st) {
        *st = { };
        st->st_dev = identity.device;
        st->st_ino = sx.stx_ino;
        st->st_mode = sx.stx_mode;
        st->st_nlink = sx.stx_nlink;
        st->st_uid = sx.stx_uid;
        st->st_gid = sx.stx_gid;
        st->st_size = off_t(sx.stx_size);
    }
    return identity;
}

std::optional<std::vector<std::string>> normalComponents(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return std::nullopt;
    std::vector<std::string> out;
    if (path == "/")
        return out;
    size_t at = 1;
    for (;;) {
        const size_t slash = path.find('/', at);
        const std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (part.empty() || part == "." || part == "..")
            return std::nullopt;
        out.push_back(part);
        if (slash == std::string::npos)
            return out;
        at = slash + 1;
    }
}

std::optional<std::string> mountAtOrInside(const std::string& folder, const std::vector<std::string>& mountPoints)
{
    for (const auto& point : mountPoints) {
        if (point == folder)
            return point;
        if (folder == "/" ? point.size() > 1
                          : point.size() > folder.size() && point.compare(0, folder.size(), folder) == 0
                    && point[folder.size()] == '/')
            return point;
    }
    return std::nullopt;
}

HeldItem::HeldItem(const std::string& path, const std::string& root, const std::string& action,
    const StorageStamp* measured)
{
    const auto parts = normalComponents(path);
    const auto rootParts = normalComponents(root);
    if (!parts || parts->empty())
        refuseHeld(action, "it is not an item that can be removed.");
    if (!rootParts || rootParts->size() >= parts->size()
        || !std::equal(rootParts->begin(), rootParts->end(), parts->begin()))
        refuseHeld(action, "it is not inside the place it was chosen in.");

    // The chosen place is opened as the user named it; below it nothing is followed.
    int rootFd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        refuseHeld(action, std::strerror(errno) + std::string("."));
    std::vector<std::string> below(parts->begin() + std::ptrdiff_t(rootParts->size()), parts->end());
    m_parent = openFolderBeneath(rootFd, below, below.size() - 1);
    const int openError = errno;
    ::close(rootFd);
    if (m_parent < 0) {
        if (openError == ELOOP || openError == EXDEV || openError == ENOTDIR)
            refuseHeld(action, "a folder on its way is a link or was replaced.");
        refuseHeld(action, std::strerror(openError) + std::string("."));
    }
    m_name = below.back();
    const auto item = mountIdentityAt(m_parent, m_name.c_str(), &m_stat);
    if (!item) {
        const int error = errno;
        closeHeld(m_parent);
        refuseHeld(action, std::strerror(error) + std::string("."));
    }
    m_mount = *item;
    // From here on the removal acts on this entry through the held folder, so
    // this is the last look that counts: it must be the entry that was checked.
    if (measured && (uint64_t(m_stat.st_dev) != measured->device || uint64_t(m_stat.st_ino) != measured->inode)) {
        closeHeld(m_parent);
        throw StorageError(StorageError::Kind::changed, path);
    }
    const auto parentMount = mountIdentityAt(m_parent, "");
    m_parentPath = pathOfDescriptor(m_parent);
    const int pathError = m_parentPath.empty() ? errno : 0;

    // A disk (or a folder bind-mounted from anywhere) at or inside the item
    // stays where it is: deleting would reach into it, trashing would carry
    // the live mount into the Trash.
    const std::string shown = path;
    auto mounted = [&](const std::string& where) {
        closeHeld(m_parent);
        refuseHeld(action,
            where == shown ? "it is a mounted disk. Disks and user home folders stay in place."
                           : "a disk is mounted inside it at " + where
                    + ". Disks and user home folders stay in place. Select items beside it.");
    };
    if (!parentMount || !parentMount->sameAs(m_mount))
        mounted(shown);
    if (m_parentPath.empty() || m_parentPath[0] != '/') {
        closeHeld(m_parent);
        // The kernel names no path longer than PATH_MAX; without the name neither the
        // mount check nor the Trash's record can be made.
        refuseHeld(action,
            pathError == ENAMETOOLONG ? "its path is longer than this system can name (4,096 bytes)."
                                      : "its folder was removed meanwhile.");
    }
    const std::string real = (m_parentPath == "/" ? "" : m_parentPath) + "/" + m_name;
    const auto table = platform::readMountTable();
    if (table.empty()) {
        closeHeld(m_parent);
        refuseHeld(action, "the list of mounted disks couldn't be read.");
    }
    std::vector<std::string> points;
    points.reserve(table.size());
    for (const auto& entry : table)
        points.push_back(entry.mountPoint);
    if (auto where = mountAtOrInside(real, points))
        mounted(*where == real ? shown : shown + where->substr(real.size()));
}

HeldItem::~HeldItem()
{
    closeHeld(m_parent);
}

} // namespace tarnel
