/*
 * Reads a whole small file into memory, or gives nothing at all. Both public readers open the path
 * in their own way and hand the descriptor to one helper, which owns it from then on, checks the
 * size, fills a buffer and checks the text.
 */
#include "projects/SmallTextFile.h"

#include "base/AtomicFile.h"
#include "base/Utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarnel {

namespace {

std::optional<std::string> readOpened(int fd, int64_t maxBytes)
{
    if (fd < 0)
        return std::nullopt;
    // Closes the descriptor on every return below, so a caller must neither use nor close it
    // afterwards.
    struct CloseOnExit {
        int fd;
        ~CloseOnExit() { ::close(fd); }
    } closer { fd };
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 0 || info.st_size > maxBytes)
        return std::nullopt;
    std::string buffer(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t filled = 0;
    // A read may give fewer bytes than asked, so each one continues at filled. End of file before
    // the size fstat gave means the file shrank, and a partial text is never returned.
    while (filled < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        filled += static_cast<std::size_t>(got);
    }
    // Valid text comes back unchanged; anything else is not the strict UTF-8 we accept.
    if (toValidUtf8(buffer) != buffer)
        return std::nullopt;
    return buffer;
}

} // namespace

std::optional<std::string> readSmallTextFile(const std::string& path, int64_t maxBytes)
{
    return readOpened(openRegularFile(path.c_str()), maxBytes);
}

std::optional<std::string> readSmallTextFileWithoutLinks(const std::string& path, int64_t maxBytes)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, since the file type is
    // known only after fstat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return readOpened(fd, maxBytes);
}

bool pathExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace tarnel
