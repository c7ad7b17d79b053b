/*
 * Checks how a working folder is mapped to the project it belongs to, using marker files such as
 * package.json or .git/HEAD in a temporary tree. projectRoot looks at the disk on each call here,
 * while cachedRoot remembers its answers, absences for a limited time. Home and excluded folders
 * are given to the constructor, so the tests place both inside their own tree.
 */
#include "projects/ProjectRoots.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(ProjectRoots, NearestMarkerBelowHomeWins)
{
    test::TempDir dir;
    const std::string root = dir.path().string();
    const std::string home = root + "/home/me";
    dir.write("home/me/.git/HEAD", "ref: refs/heads/main\n");
    dir.write("home/me/clone/.git/HEAD", "ref: refs/heads/main\n");
    std::filesystem::create_directories(dir / "home/me/clone/src/deep");
    dir.write("home/me/clone/web/package.json", "{}");
    std::filesystem::create_directories(dir / "home/me/loose/sub");
    std::filesystem::create_directories(dir / "home/me/.cache/x");
    dir.write("elsewhere/Cargo.toml", "");
    std::filesystem::create_directories(dir / "elsewhere/src");
    // The name begins like the excluded Applications folder but is another folder, so exclusion
    // has to compare whole path components and not just leading characters.
    std::filesystem::create_directories(dir / "Applications2/app");
    dir.write("Applications2/app/go.mod", "");
    dir.write("Applications/app/go.mod", "");

    ProjectRoots roots(home, { root + "/Applications", home + "/.cache", "/usr" });
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        { home, std::nullopt },
        { "/", std::nullopt },
        { "relative/path", std::nullopt },
        { "/usr/local/lib", std::nullopt },
        { home + "/.cache/x", std::nullopt },
        { home + "/clone", home + "/clone" },
        { home + "/clone/src/deep", home + "/clone" },
        { home + "/clone/web", home + "/clone/web" },
        { home + "/loose/sub", std::nullopt }, // the home folder's own .git never counts
        { root + "/elsewhere/src", root + "/elsewhere" },
        { root + "/Applications2/app", root + "/Applications2/app" },
        { root + "/Applications/app", std::nullopt },
        { home + "/clone/src/deleted", home + "/clone/src/deleted" },
    };
    // The last case names a folder that isn't on disk: it is answered with itself, not with the
    // clone above it, although src/deep beside it leads to the clone.
    for (const auto& [folder, expected] : cases) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(roots.projectRoot(folder), expected);
    }
}

TEST(ProjectRoots, AHomeInsideAnExcludedFolderKeepsItsProjects)
{
    // Image-based systems keep homes in /var/home, and a shared temporary
    // folder may hold one; only the rest of such a folder stays out.
    test::TempDir dir;
    const std::string root = dir.path().string();
    const std::string home = root + "/var/home/me";
    dir.write("var/home/me/site/package.json", "{}");
    dir.write("var/home/me/.cache/tool/go.mod", "");
    dir.write("var/lib/service/go.mod", "");
    dir.write("var/home/other/site/package.json", "{}");
    // Home lies inside the excluded var, and .cache inside home. The site is found because home
    // lifts the outer exclusion, but .cache stays out since its own exclusion is the deeper one.
    // Another user's home gets no such exception.
    ProjectRoots roots(home, { root + "/var", home + "/.cache" });
    EXPECT_EQ(roots.projectRoot(home + "/site"), home + "/site");
    EXPECT_EQ(roots.projectRoot(home + "/.cache/tool"), std::nullopt);
    EXPECT_EQ(roots.projectRoot(root + "/var/lib/service"), std::nullopt);
    EXPECT_EQ(roots.projectRoot(root + "/var/home/other/site"), std::nullopt);
}

TEST(ProjectRoots, CacheKeepsAnswersAndEmptiesWhenFull)
{
    test::TempDir dir;
    const std::string home = (dir / "home").string();
    std::filesystem::create_directories(dir / "home/p");
    ProjectRoots roots(home, {});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(roots.cachedRoot(home + "/p", start), std::nullopt);
    dir.write("home/p/package.json", "{}");
    EXPECT_EQ(roots.cachedRoot(home + "/p", start + std::chrono::seconds(1)), std::nullopt); // cached absence
    // The uncached call sees the new marker at once, which shows that the absence above came from
    // the cache.
    EXPECT_EQ(roots.projectRoot(home + "/p"), home + "/p");
    // A terminal was open in the folder before its first marker was made: the absence is asked again.
    const auto later = start + std::chrono::seconds(ProjectRoots::AbsentAnswerSeconds);
    // An absence exactly AbsentAnswerSeconds old already counts as expired.
    EXPECT_EQ(roots.cachedRoot(home + "/p", later), home + "/p");
    std::filesystem::remove(dir / "home/p/package.json");
    EXPECT_EQ(roots.cachedRoot(home + "/p", later + std::chrono::hours(1)), home + "/p") << "a found root is kept";
    // Relative paths have no root, but their absences are stored too: 4000 of them and the entry
    // for p make 4001.
    for (int i = 0; i < 4000; ++i)
        roots.cachedRoot("relative" + std::to_string(i));
    EXPECT_EQ(roots.cacheSize(), 4001u);
    // One more new folder empties the cache first and then stores its own answer.
    roots.cachedRoot(home + "/new");
    EXPECT_EQ(roots.cacheSize(), 1u);
}

} // namespace
} // namespace tarnel
