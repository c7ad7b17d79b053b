#include "platform/ProcFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace tarnel {

std::optional<std::string> readProcFile(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string data;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return data;
}

std::optional<std::string> readProcLink(const std::filesystem::path& path)
{
    char buffer[PATH_MAX + 16];
    const ssize_t got = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (got <= 0 || static_cast<std::size_t>(got) >= sizeof buffer)
        return std::nullopt;
    std::string target(buffer, static_cast<std::size_t>(got));
    // The kernel marks a removed file or folder; the name before the mark is the path.
    constexpr std::string_view Deleted = " (deleted)";
    if (target.size() > Deleted.size() && target.ends_with(Deleted))
        target.resize(target.size() - Deleted.size());
    return target;
}

std::optional<std::string> workingDirectory(int32_t pid, const std::filesystem::path& procRoot)
{
    return readProcLink(procRoot / std::to_string(pid) / "cwd");
}

} // namespace tarnel
