/*
 * Opens directories, lists their names and reads the metadata of entries, working on descriptors
 * so that a caller can go down a tree without rebuilding full paths. The openers hand back a
 * descriptor the caller owns and gives to closeDescriptor(). They and the stat functions store
 * errno through an optional pointer on failure, while listDirectory() returns it directly, 0
 * meaning the end was reached.
 */
#include "platform/DirectoryReader.h"

#include <cerrno>
#include <climits>
#include <string>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tarnel::platform {

namespace {
bool statEntryFlags(int fd, const char* name, int extraFlags, EntryFacts& out, int* error);
}

int openDirectory(const char* path, int* error)
{
    // An interrupted open is not retried here: the walker counts it as a stall.
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && error)
        *error = errno;
    return fd;
}

int openDirectoryAt(int parentFd, const char* name, int* error)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && error)
        *error = errno;
    return fd;
}

int openDirectoryPath(std::string_view path, int* error)
{
    // PATH_MAX counts the closing null byte, so 4095 bytes still fit in one call where it is 4096;
    // longer paths are opened piece by piece, each relative to the one before.
    if (path.size() < PATH_MAX)
        return openDirectory(std::string(path).c_str(), error);
    int base = AT_FDCWD;
    size_t start = 0;
    while (true) {
        const bool last = path.size() - start < PATH_MAX;
        size_t end = path.size();
        if (!last) {
            // With PATH_MAX at 4096 and start at 0, the search for a slash goes back from index
            // 4094, so a piece has at most 4094 bytes. A single name too long to split ends in
            // ENAMETOOLONG.
            end = path.rfind('/', start + PATH_MAX - 2);
            if (end == std::string_view::npos || end <= start) {
                if (base != AT_FDCWD)
                    ::close(base);
                if (error)
                    *error = ENAMETOOLONG;
                return -1;
            }
        }
        const std::string piece(path.substr(start, end - start));
        // Pieces on the way are only passed through (O_PATH); a link there is refused
        // like a link at the end.
        const int flags = last ? O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC
                               : O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
        const int fd = ::openat(base, piece.empty() ? "/" : piece.c_str(), flags);
        // Kept before close(), which may overwrite errno.
        const int saved = errno;
        if (base != AT_FDCWD)
            ::close(base);
        if (fd < 0) {
            if (error)
                *error = saved;
            return -1;
        }
        if (last)
            return fd;
        base = fd;
        start = end + 1;
    }
}

void closeDescriptor(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// Reads on from the descriptor's current position, so a second listing of the same descriptor
// finds nothing unless it is rewound. The names point into the buffer: the callback must copy what
// it keeps and must not resize the buffer. Names delivered before an error stay delivered.
int listDirectory(int fd, std::vector<char>& buffer, const std::function<void(std::string_view name)>& each)
{
    if (buffer.size() < 4096)
        buffer.resize(131072);
    while (true) {
        const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        for (ssize_t offset = 0; offset < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + offset);
            // Records vary in length. Stepping on before the name test keeps the continue below
            // from meeting the same record again.
            offset += entry->d_reclen;
            const char* name = entry->d_name;
            // Skips just "." and ".."; ".git" and "..x" are passed on.
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            each(std::string_view(name, std::strlen(name)));
        }
    }
}

std::optional<EntryFacts> stampOf(int fd, int* error)
{
    EntryFacts facts;
    // The empty name with AT_EMPTY_PATH asks about the open descriptor itself.
    if (!statEntryFlags(fd, "", AT_EMPTY_PATH, facts, error))
        return std::nullopt;
    return facts;
}

bool statEntry(int fd, const char* name, EntryFacts& out, int* error)
{
    return statEntryFlags(fd, name, 0, out, error);
}

namespace {
bool statEntryFlags(int fd, const char* name, int extraFlags, EntryFacts& out, int* error)
{
    struct statx sx {};
    const unsigned mask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_BLOCKS
        | STATX_MTIME | STATX_CTIME;
    // A link is described itself, not its target. A network file system may answer from its cache,
    // and no automount is triggered. On failure `out` is left as it was.
    if (::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT | extraFlags, mask, &sx) != 0) {
        if (error)
            *error = errno;
        return false;
    }
    out.device = static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    out.inode = sx.stx_ino;
    out.size = static_cast<int64_t>(sx.stx_size);
    out.modified = sx.stx_mtime.tv_sec;
    out.modifiedNanos = sx.stx_mtime.tv_nsec;
    out.changed = sx.stx_ctime.tv_sec;
    out.changedNanos = sx.stx_ctime.tv_nsec;
    out.mode = sx.stx_mode;
    // Counted in units of 512 bytes whatever the file system's block size: 8 means 4096 bytes
    // allocated.
    out.blocks = sx.stx_blocks;
    out.links = sx.stx_nlink;
    return true;
}

} // namespace

} // namespace tarnel::platform
