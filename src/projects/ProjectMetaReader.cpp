/*
 * Reports a project folder's branch, removed-worktree flag, framework and deploy targets, cached
 * per path. A call within the git interval gets the cached answer; a later one reads the git state
 * again, and detects framework and deploy targets only when their own longer interval has passed.
 * The git state comes from reading git's files directly: the nearest .git is found, followed to
 * the real git folder if it is a pointer file, and its HEAD is turned into a branch name.
 */
#include "projects/ProjectMetaReader.h"

#include "projects/DeployDetection.h"
#include "projects/GitFiles.h"
#include "projects/SmallTextFile.h"

#include <sys/stat.h>

namespace tarnel {

namespace {

constexpr std::chrono::seconds GitRecheck { 8 };
constexpr std::chrono::seconds FrameworkRecheck { 60 };
constexpr std::size_t MaxEntries = 501;

std::string trimmed(const std::string& text, const char* blanks)
{
    const auto start = text.find_first_not_of(blanks);
    if (start == std::string::npos)
        return {};
    const auto end = text.find_last_not_of(blanks);
    return text.substr(start, end - start + 1);
}

} // namespace

ProjectMetaReader::ProjectMetaReader(std::string home)
    : m_home(std::move(home))
{
}

ProjectMetaReader::Meta ProjectMetaReader::meta(const std::string& path, Date now)
{
    auto found = m_entries.find(path);
    if (found != m_entries.end() && found->second.checked && now - *found->second.checked < GitRecheck)
        return found->second.meta;

    // Work on a copy: fields not refreshed below keep their earlier values, and the copy outlives
    // the clearing of the map.
    Entry entry = found != m_entries.end() ? found->second : Entry {};
    entry.checked = now;
    entry.meta.folderMissing = !pathExists(path);
    if (!entry.meta.folderMissing) {
        auto git = gitState(path, m_home);
        entry.meta.branch = git ? git->first : std::nullopt;
        entry.meta.worktreeRemoved = git ? git->second : false;
        // With a call every 10 seconds from 0, git is read each time but detection runs at 0 and
        // next at 70, since an age of exactly 60 is not yet past the limit.
        if (!entry.frameworkChecked || now - *entry.frameworkChecked > FrameworkRecheck) {
            entry.frameworkChecked = now;
            entry.meta.framework = detectFramework(path);
            entry.meta.deploys = detectDeployTargets(path, m_home);
        }
    } else {
        // A deleted project keeps showing what it was built with.
        entry.meta.branch.reset();
        entry.meta.worktreeRemoved = false;
    }
    // A full cache is emptied whole; other projects are simply read again at their next call.
    if (m_entries.size() >= MaxEntries)
        m_entries.clear();
    auto& stored = m_entries[path] = std::move(entry);
    return stored.meta;
}

// An absent result means no repository was found. A pair without a branch means a .git entry was
// found but gave no usable head; its flag is true only for a removed worktree.
std::optional<std::pair<std::optional<std::string>, bool>> ProjectMetaReader::gitState(const std::string& folder,
    const std::string& home)
{
    // A package of a monorepo (shop/apps/web) takes the state of the nearest
    // enclosing repository; the search ends at the home folder.
    std::string repository = folder;
    std::string dotGit = repository + "/.git";
    struct stat info {};
    // The entry itself, not what a link there points at: git's files are read
    // only inside the repository and where its own pointers lead.
    while (::lstat(dotGit.c_str(), &info) != 0) {
        // The home folder itself is still tried, but nothing above it, and the root's own .git is
        // never looked at.
        const auto slash = repository.rfind('/');
        if (repository == home || slash == std::string::npos || slash == 0)
            return std::nullopt;
        repository.resize(slash);
        dotGit = repository + "/.git";
    }
    std::string gitDir = dotGit;
    if (S_ISREG(info.st_mode)) {
        auto text = readGitFile(repository, ".git");
        if (!text)
            return std::pair { std::optional<std::string>(), false };
        auto named = gitDirFromFile(repository, *text);
        if (!named)
            return std::pair { std::optional<std::string>(), false };
        gitDir = standardizedPath(*named, home);
        // A pointer to a folder that is gone counts as a removed worktree only if its path has
        // "/worktrees/" in it, as in repo/.git/worktrees/fix.
        if (!pathExists(gitDir))
            return std::pair { std::optional<std::string>(), gitDir.find("/worktrees/") != std::string::npos };
        if (!isGitFolder(gitDir))
            return std::pair { std::optional<std::string>(), false };
    } else if (!S_ISDIR(info.st_mode)) {
        return std::pair { std::optional<std::string>(), false };
    }
    auto head = readGitFile(gitDir, "HEAD");
    if (!head)
        return std::pair { std::optional<std::string>(), false };
    // Only the first line names the head; anything after it is not ours to show.
    const std::string text = trimmed(head->substr(0, head->find('\n')), " \t\r");
    // A detached HEAD holds a commit hash, shown by its first seven characters.
    if (!text.starts_with("ref:"))
        return std::pair { std::optional<std::string>(text.substr(0, 7)), false };
    std::string reference = trimmed(text.substr(4), " \t");
    // The prefix is 11 characters long, so "refs/heads/feature/x" becomes "feature/x"; a reference
    // outside refs/heads/ keeps its full name.
    if (reference.starts_with("refs/heads/"))
        reference.erase(0, 11);
    return std::pair { std::optional<std::string>(reference), false };
}

} // namespace tarnel
