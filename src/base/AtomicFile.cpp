/*
 * Writes files by way of a temporary neighbour that is synced and then moved into place, and reads
 * regular files with bounded size. writeFileAtomically creates the parent folders and hands over
 * to saveFileAtomically, which expects them to exist. Someone opening the path during a
 * replacement gets the old content or the new, not a partial write. Both readers open through
 * openRegularFile, which reports failure through errno.
 */
#include "base/AtomicFile.h"

#include "base/PrivateFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {
namespace {

std::error_code lastError()
{
    return { errno, std::generic_category() };
}

// A write may accept only part of the data: if 6 of 10 bytes go out, the loop continues with the
// other 4. On failure errno is left for the caller.
bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(size_t(n));
    }
    return true;
}

// Gives the move the same signature as ::rename, so the save can choose between them with one
// function pointer.
int renameWithoutReplacing(const char* from, const char* to)
{
    return moveWithoutReplacing(from, to) ? 0 : -1;
}

} // namespace

bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these two errors lead to the fallback; others, such as an existing target, are final
    // and leave errno set.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // No RENAME_NOREPLACE here: a hard link also refuses any entry in its way.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

std::error_code writeFileAtomically(const std::filesystem::path& path, std::string_view data,
    std::filesystem::perms mode, ExistingEntry existing)
{
    if (auto error = createPrivateFolders(path.has_parent_path() ? path.parent_path() : std::filesystem::path(".")))
        return error;
    return saveFileAtomically(path, data, mode, existing);
}

std::error_code saveFileAtomically(const std::filesystem::path& path, std::string_view data,
    std::filesystem::perms mode, ExistingEntry existing)
{
    std::error_code error;
    // A bare file name has an empty parent path, which cannot be opened as a folder, so the
    // current folder stands in.
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");

    // The same folder keeps the rename within one file system. For "state.json" the template is
    // ".state.json.XXXXXX", and mkstemp overwrites the X's in place, so temp then holds the real
    // name.
    std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return lastError();
    ::fchmod(fd, mode_t(mode));
    // Syncing before the rename keeps a crash from leaving the final name on data that never
    // reached the disk.
    if (!writeAll(fd, data) || ::fsync(fd) != 0) {
        // Captured before close and unlink, which may overwrite errno.
        error = lastError();
        ::close(fd);
        ::unlink(temp.c_str());
        return error;
    }
    const auto put = existing == ExistingEntry::keep ? renameWithoutReplacing : ::rename;
    // Close can report a late write error; the move is then skipped and the target stays
    // untouched.
    if (::close(fd) != 0 || put(temp.c_str(), path.c_str()) != 0) {
        error = lastError();
        ::unlink(temp.c_str());
        return error;
    }
    // Syncing the folder makes the rename itself durable. It is best effort: the file is already
    // in place, so a failure here is not reported.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

int openRegularFile(const char* path)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the type check then
    // rejects it.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    const bool statFailed = ::fstat(fd, &info) != 0;
    if (statFailed || !S_ISREG(info.st_mode)) {
        const int saved = statFailed ? errno : EINVAL;
        ::close(fd);
        errno = saved;
        return -1;
    }
    // Regular files ignore O_NONBLOCK; clear it so later reads behave as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// A longer file is cut at maxBytes without an error, unlike in readFile. The whole buffer is
// allocated up front, so the limit also sets the memory used.
std::optional<std::string> readFilePrefix(const std::filesystem::path& path, std::size_t maxBytes)
{
    const int fd = openRegularFile(path.c_str());
    if (fd < 0)
        return std::nullopt;
    std::string data(maxBytes, '\0');
    std::size_t filled = 0;
    while (filled < maxBytes) {
        const ssize_t n = ::read(fd, data.data() + filled, maxBytes - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return std::nullopt;
        }
        if (n == 0)
            break;
        filled += std::size_t(n);
    }
    ::close(fd);
    data.resize(filled);
    return data;
}

std::string readFile(const std::filesystem::path& path, std::error_code& error, std::size_t maxBytes)
{
    error.clear();
    const int fd = openRegularFile(path.c_str());
    if (fd < 0) {
        error = lastError();
        return {};
    }
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = lastError();
            // Bytes read before the failure are still returned, so callers must test the error
            // rather than an empty result.
            break;
        }
        if (n == 0)
            break;
        // Files under /proc report no size, so the cap is applied while reading.
        if (out.size() + size_t(n) > maxBytes) {
            // A file exactly at the cap passes: with a cap of 100000, chunks of 65536 and 34464
            // fit, and one byte more discards everything.
            error = std::make_error_code(std::errc::file_too_large);
            out.clear();
            break;
        }
        out.append(buffer, size_t(n));
    }
    ::close(fd);
    return out;
}

} // namespace tarnel
