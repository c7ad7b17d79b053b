/*
 * Creates folders and files that only their owner can use, narrows the modes of existing ones and
 * opens folders without passing through links. The functions share no state and each starts from a
 * path. Failures come back as an error code or through errno, while the two void functions stay
 * silent about them.
 */
#include "base/PrivateFiles.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

std::error_code createPrivateFolders(const std::filesystem::path& folder)
{
    std::error_code error;
    if (folder.empty() || std::filesystem::is_directory(folder, error))
        return {};
    // Parents come first, since mkdir makes only the last component; the recursion ends at a
    // folder that exists or at an empty path.
    if (const auto parent = folder.parent_path(); !parent.empty() && parent != folder) {
        if (auto failed = createPrivateFolders(parent))
            return failed;
    }
    if (::mkdir(folder.c_str(), 0700) != 0) {
        if (errno != EEXIST)
            return { errno, std::generic_category() };
        // Another process may have made the folder since the check above. A path with a trailing
        // slash also gets here, because its parent is the same folder.
        if (std::filesystem::is_directory(folder, error))
            return {};
        return std::make_error_code(std::errc::not_a_directory); // a file in the way
    }
    // A umask that takes the owner's rights away would leave a folder we cannot use.
    ::chmod(folder.c_str(), 0700);
    return {};
}

void createPrivateFileIfMissing(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

void narrowToPrivate(const std::filesystem::path& path)
{
    // O_PATH opens nothing (no FIFO waits, no device wakes) and stops at a link.
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    // The owner's bits stay as they are: 0644 becomes 0600 and 0755 becomes 0700.
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        && (st.st_mode & 077) != 0)
        ::fchmodat(AT_FDCWD, path.c_str(), st.st_mode & 0700, AT_SYMLINK_NOFOLLOW);
    ::close(fd);
}

int openFolderWithoutLinks(const std::filesystem::path& path)
{
    if (!path.is_absolute()) {
        errno = EINVAL;
        return -1;
    }
    int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const auto& part : path.relative_path()) {
        if (folder < 0)
            return -1;
        const std::string& name = part.native();
        if (name.empty())
            continue; // a trailing slash
        if (name == "." || name == "..") {
            ::close(folder);
            errno = EINVAL;
            return -1;
        }
        // Each name is looked up in the folder already held open, so renaming a folder higher up
        // cannot redirect the walk.
        const int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // close() may change errno, and the caller needs the one from openat().
        const int saved = errno;
        ::close(folder);
        errno = saved;
        folder = next;
    }
    return folder;
}

} // namespace tarnel
