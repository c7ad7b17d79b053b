/*
 * Follows the pointers git leaves in small text files to the folder that holds a repository's
 * data. A ".git" file's text gives one git folder, and that folder's commondir file may lead on to
 * the shared one, which must pass isGitFolder before it is returned. Nothing is cached, so each
 * call looks at the disk as it is then.
 */
#include "projects/GitFiles.h"

#include "projects/SmallTextFile.h"

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

namespace {

std::string_view trimmedBlanks(std::string_view text)
{
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    const auto end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

} // namespace

std::optional<std::string> gitDirFromFile(const std::string& projectFolder, std::string_view text)
{
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        // A last line without a line break uses up the whole rest, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.starts_with("gitdir:"))
            continue;
        std::string value(trimmedBlanks(line.substr(7)));
        if (value.starts_with('/'))
            return value;
        // "gitdir: ../r" in /w/p gives "/w/p/../r"; the ".." is not resolved here.
        return (std::filesystem::path(projectFolder) / value).string();
    }
    return std::nullopt;
}

std::optional<std::string> readGitFile(const std::string& folder, const std::string& name)
{
    return readSmallTextFileWithoutLinks(folder + "/" + name, SmallTextFileLimit);
}

bool isGitFolder(const std::string& path)
{
    // O_NOFOLLOW refuses a link as the path's last part, and HEAD is then looked up through the
    // open descriptor, so both checks concern the same folder.
    const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return false;
    struct stat head {};
    const bool found = ::fstatat(dir, "HEAD", &head, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(head.st_mode);
    ::close(dir);
    return found;
}

std::optional<std::string> gitCommonDir(const std::string& gitDir, const std::string& home)
{
    const auto pointer = readGitFile(gitDir, "commondir");
    if (!pointer) {
        // No file is a repository's own git folder; one git cannot read names nothing.
        struct stat info {};
        const std::string file = gitDir + "/commondir";
        // lstat doesn't follow links, so even a dangling link counts as a commondir file that is
        // there.
        if (::lstat(file.c_str(), &info) == 0)
            return std::nullopt;
        return gitDir;
    }
    const std::string value(trimmedBlanks(pointer->substr(0, pointer->find('\n'))));
    const auto end = value.find_last_not_of('\r');
    const std::string named = end == std::string::npos ? std::string() : value.substr(0, end + 1);
    if (named.empty())
        return std::nullopt;
    // With gitDir /r/.git/worktrees/a and the value "../..", this gives "/r/.git". Its trailing
    // slash has to be gone, since with one the open in isGitFolder would follow a link despite
    // O_NOFOLLOW.
    const std::string common = standardizedPath(named.starts_with('/') ? named : gitDir + "/" + named, home);
    if (!isGitFolder(common))
        return std::nullopt;
    return common;
}

std::string standardizedPath(const std::string& path, const std::string& home)
{
    std::string expanded = path;
    // "~/x" with home /home/u becomes "/home/u/x"; a form such as "~name/x" is left alone.
    if (expanded == "~" || expanded.starts_with("~/"))
        expanded = home + expanded.substr(1);
    std::string normal = std::filesystem::path(expanded).lexically_normal().string();
    // lexically_normal keeps a trailing separator ("a/b/" stays so); a standardized path has none.
    while (normal.size() > 1 && normal.ends_with('/'))
        normal.pop_back();
    return normal;
}

} // namespace tarnel
