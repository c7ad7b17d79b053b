/*
 * Checks what is reported about a project folder from the files in it: its git branch, whether its
 * worktree is gone, and its framework. The first two tests build small repositories by hand in a
 * temporary folder and ask the static gitState, which needs no reader. The last two go through a
 * reader's meta, which caches by folder; they pass the time in themselves, so expiry is tested
 * without waiting.
 */
#include "projects/ProjectMetaReader.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

Date at(double seconds)
{
    return dateFromSecondsSince1970(seconds);
}

using GitState = std::optional<std::pair<std::optional<std::string>, bool>>;

TEST(ProjectMetaReader, ReadsGitStateFromFiles)
{
    test::TempDir dir;
    const std::string root = dir.path().string();
    dir.write("plain/.git/HEAD", "ref: refs/heads/feature/login\n");
    dir.write("remote/.git/HEAD", "ref: refs/remotes/origin/main\n");
    dir.write("detached/.git/HEAD", "3f2a9c1d8e7b6a5f4e3d2c1b0a9f8e7d6c5b4a39\n");
    std::filesystem::create_directories(dir / "nohead/.git");
    // A linked worktree: its .git is a file whose relative gitdir is resolved from the folder
    // holding that file, and the branch comes from the HEAD found there, not from the main
    // repository.
    dir.write("main/.git/worktrees/x/HEAD", "ref: refs/heads/wt-branch\n");
    dir.write("linked/.git", "gitdir: ../main/.git/worktrees/x\n");
    // The repository exists but its worktree entry does not, which is the one case here that sets
    // the flag. The next pointer leads to a repository that is absent altogether, and leaves the
    // flag false.
    dir.write("pruned/.git", "gitdir: " + root + "/main/.git/worktrees/gone\n");
    dir.write("missing/.git", "gitdir: " + root + "/elsewhere/.git\n");
    dir.write("nogitdir/.git", "something else\n");
    std::filesystem::create_directories(dir / "nogit");
    // A package of a monorepo, and a HEAD with more than one line.
    dir.write("shop/.git/HEAD", "ref: refs/heads/checkout\n");
    std::filesystem::create_directories(dir / "shop/apps/web");
    dir.write("twolines/.git/HEAD", "ref: refs/heads/real\nref: refs/heads/planted\n");

    // No value at all means no repository; a pair with an empty first half means a repository
    // whose branch can't be told. Only refs/heads/ is cut from a name, so the remote ref stays
    // whole, and a detached commit is shortened to its first seven characters. The package in shop
    // has no .git and takes the branch of the folder above.
    const std::vector<std::pair<const char*, GitState>> cases = {
        { "plain", std::pair { std::optional<std::string>("feature/login"), false } },
        { "remote", std::pair { std::optional<std::string>("refs/remotes/origin/main"), false } },
        { "detached", std::pair { std::optional<std::string>("3f2a9c1"), false } },
        { "nohead", std::pair { std::optional<std::string>(), false } },
        { "linked", std::pair { std::optional<std::string>("wt-branch"), false } },
        { "pruned", std::pair { std::optional<std::string>(), true } },
        { "missing", std::pair { std::optional<std::string>(), false } },
        { "nogitdir", std::pair { std::optional<std::string>(), false } },
        { "nogit", std::nullopt },
        { "shop/apps/web", std::pair { std::optional<std::string>("checkout"), false } },
        { "twolines", std::pair { std::optional<std::string>("real"), false } },
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ProjectMetaReader::gitState(root + "/" + name, "/nonexistent-home"), expected);
    }
}

// git's files are read inside the repository and where its own pointers lead,
// never through a link: a planted HEAD link shows nothing of what it points at.
TEST(ProjectMetaReader, ReadsNoGitFileThroughALink)
{
    test::TempDir dir;
    const std::string root = dir.path().string();
    namespace fs = std::filesystem;
    // Written as a valid branch line on purpose: if a link to it were followed, the text would
    // come back as a branch name and the comparison below would fail.
    dir.write("outside/secret", "ref: refs/heads/AKIA-SECRET-0123\n");
    dir.write("outside/repo/.git/HEAD", "ref: refs/heads/elsewhere\n");
    fs::create_directories(dir / "head-link/.git");
    fs::create_symlink(dir / "outside/secret", dir / "head-link/.git/HEAD");
    fs::create_directories(dir / "passwd/.git");
    fs::create_symlink("/etc/passwd", dir / "passwd/.git/HEAD");
    fs::create_directories(dir / "dot-git-link");
    fs::create_directory_symlink(dir / "outside/repo/.git", dir / "dot-git-link/.git");
    // A worktree pointer to a folder that is no git folder, or to one whose HEAD is a link.
    dir.write("notgit/HEAD.txt", "ref: refs/heads/x\n");
    dir.write("to-notgit/.git", "gitdir: " + root + "/outside\n");
    fs::create_directories(dir / "main/.git/worktrees/linked");
    fs::create_symlink(dir / "outside/secret", dir / "main/.git/worktrees/linked/HEAD");
    dir.write("to-linked-head/.git", "gitdir: " + root + "/main/.git/worktrees/linked\n");
    // Here the worktree entry itself is the link, and behind it lies a complete repository on
    // branch elsewhere. Checking only the last step, HEAD, would let it through.
    fs::create_directory_symlink(dir / "outside/repo/.git", dir / "main/.git/worktrees/dirlink");
    dir.write("to-folder-link/.git", "gitdir: " + root + "/main/.git/worktrees/dirlink\n");
    fs::create_directories(dir / "dot-git-file-link");
    dir.write("outside/pointer", "gitdir: " + root + "/outside/repo/.git\n");
    fs::create_symlink(dir / "outside/pointer", dir / "dot-git-file-link/.git");

    for (const char* name : { "head-link", "passwd", "dot-git-link", "to-notgit", "to-linked-head", "to-folder-link",
             "dot-git-file-link" }) {
        SCOPED_TRACE(name);
        // Each folder still counts as a repository, with no branch and the flag unset, so a
        // refused link gives the same answer as a missing HEAD.
        EXPECT_EQ(ProjectMetaReader::gitState(root + "/" + name, "/nonexistent-home"),
            (GitState { std::pair { std::optional<std::string>(), false } }));
    }
}

TEST(ProjectMetaReader, CachesGitFor8AndFrameworkFor60Seconds)
{
    test::TempDir dir;
    const std::string project = (dir / "app").string();
    dir.write("app/.git/HEAD", "ref: refs/heads/one\n");
    dir.write("app/Gemfile", "gem 'rails'");
    ProjectMetaReader reader("/nonexistent-home");

    auto first = reader.meta(project, at(1000));
    EXPECT_EQ(first.branch, "one");
    EXPECT_EQ(first.framework, "Rails");

    dir.write("app/.git/HEAD", "ref: refs/heads/two\n");
    dir.write("app/Gemfile", "gem 'sinatra'");
    // Git facts are 7.9 seconds old here and still served from the cache. At exactly 8 seconds
    // they are read again, while the framework needs more than 60.
    EXPECT_EQ(reader.meta(project, at(1007.9)).branch, "one");
    auto later = reader.meta(project, at(1008));
    EXPECT_EQ(later.branch, "two");
    EXPECT_EQ(later.framework, "Rails");
    EXPECT_EQ(reader.meta(project, at(1060)).framework, "Rails"); // exactly 60 s: not re-read
    EXPECT_EQ(reader.meta(project, at(1070)).framework, "Sinatra");

    // A deleted folder clears the git facts and keeps what it was built with.
    std::filesystem::remove_all(project);
    // The git facts were last read at 1070, so at 1080 they are 10 seconds old and due again. The
    // framework's answer, also from 1070, is still within its 60 seconds.
    auto gone = reader.meta(project, at(1080));
    EXPECT_TRUE(gone.folderMissing);
    EXPECT_FALSE(gone.branch);
    EXPECT_EQ(gone.framework, "Sinatra");
}

TEST(ProjectMetaReader, EmptiesAFullCache)
{
    test::TempDir dir;
    ProjectMetaReader reader("/nonexistent-home");
    // The folders don't exist, yet each takes an entry. All calls use the same time, so expiry
    // can't explain the drop in size below.
    for (int i = 0; i < 501; ++i)
        reader.meta((dir / ("p" + std::to_string(i))).string(), at(0));
    EXPECT_EQ(reader.cacheSize(), 501u);
    // A new folder met with 501 entries held clears them all before its own is stored, which
    // leaves one.
    reader.meta((dir / "next").string(), at(0));
    EXPECT_EQ(reader.cacheSize(), 1u);
}

} // namespace
} // namespace tarnel
