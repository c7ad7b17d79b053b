/*
 * Installs the launcher script into a temporary home, runs it as a real program and checks what it
 * passes on. Install and uninstall return nullopt on success and a message for the user otherwise.
 * The marker line written into the script identifies it, so a later install may replace it, while
 * other things at that path must stay as they are.
 */
#include "CliRun.h"

#include "base/AtomicFile.h"
#include "cli/LauncherScript.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tarnel {
namespace {

std::string fileText(const std::filesystem::path& path)
{
    std::error_code error;
    return readFile(path, error);
}

TEST(LauncherScriptTest, InstallsAScriptThatRunsTheExecutableInCommandLineMode)
{
    test::TempDir dir;
    // A folder with an apostrophe and a blank, and a stand-in executable that
    // prints the arguments it got, one per line.
    const auto executable = dir.write("it's here/tarnel", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\n");
    ::chmod(executable.c_str(), 0755);
    const auto home = dir.path() / "home";

    EXPECT_FALSE(commandLineToolInstalled(home));
    ASSERT_EQ(installCommandLineTool(home, executable.string()), std::nullopt);
    EXPECT_TRUE(commandLineToolInstalled(home));
    const auto script = launcherScriptPath(home);
    EXPECT_EQ(script, home / ".local/bin/tarnel");
    struct stat info {};
    ASSERT_EQ(::stat(script.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the special ones, so setuid or sticky bits would
    // fail the check too.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    const std::string text = fileText(script);
    EXPECT_TRUE(text.starts_with("#!/bin/sh\n" + std::string(launcherMarker) + "\nBIN='"));
    // A single-quoted shell string can't hold an apostrophe, so it is closed, an escaped one is
    // added and the string is opened again: it's becomes it'\''s.
    EXPECT_NE(text.find("BIN='" + (dir.path() / "it'\\''s here/tarnel").string() + "'\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("exec \"$BIN\" --cli \"$@\"\n"));

    // The blank and the empty argument show that the words are neither split nor dropped: three go
    // in, and four lines come out with --cli first.
    auto run = test::runProgram({ script.string(), "stop", "my project", "" }, { { "PATH", "/usr/bin:/bin" } }, {});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "[--cli]\n[stop]\n[my project]\n[]\n");

    // Installing again replaces our own script.
    ASSERT_EQ(installCommandLineTool(home, "/elsewhere/tarnel"), std::nullopt);
    EXPECT_NE(fileText(script).find("BIN='/elsewhere/tarnel'"), std::string::npos);
}

TEST(LauncherScriptTest, SaysSoWhenTheExecutableIsGone)
{
    test::TempDir dir;
    const auto home = dir.path() / "home";
    // Installing doesn't require the executable to exist, so the script has to deal with a missing
    // one when it runs.
    ASSERT_EQ(installCommandLineTool(home, (dir.path() / "moved/tarnel").string()), std::nullopt);
    // Only the usual install folders are searched; none of them may hold one here.
    std::error_code error;
    for (const char* path : { "/usr/local/bin/tarnel", "/usr/bin/tarnel", "/opt/tarnel/bin/tarnel" }) {
        if (std::filesystem::exists(path, error))
            GTEST_SKIP() << path << " is installed";
    }
    auto run = test::runProgram({ launcherScriptPath(home).string(), "list" }, { { "PATH", "/usr/bin:/bin" } }, {});
    // 127 is the status shells use for a command that was not found.
    EXPECT_EQ(run.status, 127);
    EXPECT_EQ(run.err, "tarnel: Tarnel wasn't found. Open Tarnel and install the command again from Settings.\n");
}

TEST(LauncherScriptTest, LeavesAnythingElseAtThePathAlone)
{
    test::TempDir dir;
    const auto home = dir.path() / "home";
    const auto path = launcherScriptPath(home);
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        { "the user's own script", [&] { dir.write("home/.local/bin/tarnel", "#!/bin/sh\necho mine\n"); } },
        { "a folder", [&] { std::filesystem::create_directories(path / "inside"); } },
        { "a link to our script", [&] {
             dir.write("ours", "#!/bin/sh\n" + std::string(launcherMarker) + "\n");
             std::filesystem::create_directories(path.parent_path());
             // The target carries the marker, so reading through the link would make it look like
             // our own script. The link itself has to be noticed.
             std::filesystem::create_symlink(dir.path() / "ours", path);
         } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left. `ours` lies outside this folder and survives for the
        // check after the loop.
        std::filesystem::remove_all(home);
        c.make();
        const auto install = installCommandLineTool(home, "/usr/bin/tarnel");
        ASSERT_TRUE(install);
        EXPECT_EQ(*install, path.string() + " wasn't installed by Tarnel, so it was left alone. Move it away and try again.");
        EXPECT_EQ(uninstallCommandLineTool(home), install);
        // symlink_status looks at the link itself, so a removed link can't go unnoticed because
        // its target still exists.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    }
    // Neither install nor uninstall may have written through the link.
    EXPECT_EQ(fileText(dir.path() / "ours"), "#!/bin/sh\n" + std::string(launcherMarker) + "\n");

    std::filesystem::remove_all(home);
    EXPECT_EQ(uninstallCommandLineTool(home), std::nullopt) << "nothing to remove is fine";
    ASSERT_EQ(installCommandLineTool(home, "/usr/bin/tarnel"), std::nullopt);
    EXPECT_EQ(uninstallCommandLineTool(home), std::nullopt);
    EXPECT_FALSE(commandLineToolInstalled(home));
}

} // namespace
} // namespace tarnel
