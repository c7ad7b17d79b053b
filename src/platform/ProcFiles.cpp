#include "platform/ProcFiles.h"

#include "platform/SysFs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>

namespace tarnel {

std::optional<std::string> readProcFile(const std::filesystem::path& path)
{
    // A command line or environment is bounded by the kernel's argument limit;
    // the cap only guards against a runaway pseudo-file.
    return sysfs::readText(path, 64u << 20);
}

std::optional<std::string> readProcLink(const std::filesystem::path& path)
{
    return readProcLinkAt(AT_FDCWD, path.c_str());
}

std::optional<std::string> readProcLinkAt(int folder, const char* relative)
{
    char buffer[PATH_MAX + 16];
    const ssize_t got = ::readlinkat(folder, relative, buffer, sizeof buffer);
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

std::optional<uint64_t> pipeInode(int32_t pid, int fd, const std::filesystem::path& procRoot)
{
    const auto link = readProcLink(procRoot / std::to_string(pid) / "fd" / std::to_string(fd));
    constexpr std::string_view Head = "pipe:[";
    if (!link || !link->starts_with(Head) || !link->ends_with(']'))
        return std::nullopt;
    uint64_t inode = 0;
    const char* first = link->data() + Head.size();
    const char* last = link->data() + link->size() - 1;
    auto [end, error] = std::from_chars(first, last, inode);
    if (error != std::errc() || end != last || first == last)
        return std::nullopt;
    return inode;
}

bool workingDirectoryRemoved(int32_t pid, const std::filesystem::path& procRoot)
{
    const auto link = procRoot / std::to_string(pid) / "cwd";
    char target[PATH_MAX + 16];
    const ssize_t got = ::readlink(link.c_str(), target, sizeof target);
    constexpr std::string_view Deleted = " (deleted)";
    if (got > 0 && std::string_view(target, std::size_t(got)).ends_with(Deleted))
        return true;
    // Through the link the folder itself is reached, in whatever mount namespace
    // the process lives: a removed one has no links left.
    struct stat info {};
    return ::stat(link.c_str(), &info) == 0 && info.st_nlink == 0;
}

} // namespace tarnel
