/*
 * Checks, on real files in a temporary folder, which install folders may be replaced in place,
 * which neighbouring names belong to them, how a tree is removed and how the build number is read.
 * The first test rebuilds a valid install for each case and lets the case spoil one thing, so a
 * refusal can be traced to that change. The other two put symbolic links in the way and look at
 * what stands behind them.
 */
#include "UpdateTestKit.h"

#include "support/TempDir.h"
#include "updater/InstallFolder.h"

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace tarnel {
namespace {

TEST(InstallFolder, OnlyAFolderOfItsOwnThatWeOwnAndCanReplace)
{
    test::TempDir dir;
    const auto folder = dir / "opt" / "tarnel";
    // Cases delete the marker or swap the program for a link, so each one needs a freshly written
    // install.
    const auto reset = [&] {
        std::filesystem::remove_all(dir / "opt");
        test::writeWhole(folder / "bin/tarnel", "#!/bin/sh\n", 0755);
        test::writeWhole(folder / "share/tarnel/build", "41\n");
    };
    // Facts that pass as they stand. The files were just written by this process, so its effective
    // user owns them, and adding 1 to that id is enough to make them someone else's.
    const auto facts = [&] {
        InstallFacts facts;
        facts.executable = folder / "bin/tarnel";
        facts.home = dir / "home";
        facts.user = ::geteuid();
        return facts;
    };
    struct Case {
        const char* name;
        std::function<void(InstallFacts&)> change;
        bool replaceable;
    };
    const Case cases[] = {
        { "an install folder", [](InstallFacts&) {}, true },
        { "no marker (a plain install or a build tree)",
            [&](InstallFacts&) { std::filesystem::remove(folder / "share/tarnel/build"); }, false },
        { "not FOLDER/bin/tarnel", [&](InstallFacts& f) { f.executable = dir / "build/tarnel"; }, false },
        { "renamed program", [&](InstallFacts& f) { f.executable = folder / "bin/tarnel-dev"; }, false },
        { "under /usr", [](InstallFacts& f) { f.executable = "/usr/local/bin/tarnel"; }, false },
        { "in a sandbox", [](InstallFacts& f) { f.sandboxed = true; }, false },
        { "someone else's", [](InstallFacts& f) { f.user = f.user + 1; }, false },
        { "the home folder itself", [&](InstallFacts& f) { f.home = folder; }, false },
        { "a folder holding the home folder", [&](InstallFacts& f) { f.home = folder / "users/me"; }, false },
        { "program is a link", [&](InstallFacts&) {
             // The real program moves out of the folder but stays executable, so only its being a
             // link can cause the refusal.
             std::filesystem::rename(folder / "bin/tarnel", dir / "real");
             std::filesystem::create_symlink(dir / "real", folder / "bin/tarnel");
         }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the change, which may edit the files written here.
        reset();
        InstallFacts changed = facts();
        c.change(changed);
        EXPECT_EQ(canInstallInPlace(changed), c.replaceable);
    }
    EXPECT_EQ(installFolderOf("/home/me/.local/opt/tarnel/bin/tarnel"), "/home/me/.local/opt/tarnel");
    // Taking bin/tarnel off leaves only the root here, and a relative path below names no fixed
    // place, so neither gives a folder.
    EXPECT_EQ(installFolderOf("/bin/tarnel"), std::nullopt);
    EXPECT_EQ(installFolderOf("tarnel/bin/tarnel"), std::nullopt);
    // The trailing slash has to go before the suffix is added; otherwise the result would lie
    // inside the folder instead of beside it.
    EXPECT_EQ(stagedFolderOf("/opt/me/tarnel/"), "/opt/me/tarnel.new");
    EXPECT_EQ(previousFolderOf("/opt/me/tarnel"), "/opt/me/tarnel.previous");
}

TEST(InstallFolder, RemovalNeverFollowsALink)
{
    test::TempDir dir;
    test::writeWhole(dir / "keep/precious", "keep");
    test::writeWhole(dir / "gone/a/b/file", "x");
    std::filesystem::create_directory_symlink(dir / "keep", dir / "gone/a/link");
    std::filesystem::create_symlink(dir / "keep/precious", dir / "gone/file-link");
    EXPECT_TRUE(removeTree(dir / "gone"));
    EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
    EXPECT_EQ(test::readWhole(dir / "keep/precious"), "keep");
    // A link in the place of the folder goes, not what it points at.
    std::filesystem::create_directory_symlink(dir / "keep", dir / "alias");
    EXPECT_TRUE(removeTree(dir / "alias"));
    EXPECT_EQ(test::readWhole(dir / "keep/precious"), "keep");
    // A folder that is already absent counts as removed.
    EXPECT_TRUE(removeTree(dir / "never-there"));
}

TEST(InstallFolder, BuildFileIsOneNumber)
{
    test::TempDir dir;
    struct Case {
        const char* content;
        std::optional<int64_t> build;
    };
    // One line end, LF or CRLF, may follow the number or be missing. A space between digits spoils
    // the whole content instead of yielding 4.
    const Case cases[] = { { "42\n", 42 }, { "42", 42 }, { "42\r\n", 42 }, { "4 2\n", std::nullopt },
        { "", std::nullopt }, { "forty-two", std::nullopt } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        test::writeWhole(dir / "share/tarnel/build", c.content);
        EXPECT_EQ(readBuildFile(dir.path()), c.build);
    }
    std::filesystem::remove(dir / "share/tarnel/build");
    // The link leads to a file with a valid 42, so the empty result comes from the marker being a
    // link and not from its content.
    std::filesystem::create_symlink(dir / "elsewhere", dir / "share/tarnel/build");
    test::writeWhole(dir / "elsewhere", "42\n");
    EXPECT_EQ(readBuildFile(dir.path()), std::nullopt);
}

} // namespace
} // namespace tarnel
