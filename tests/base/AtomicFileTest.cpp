#include "base/AtomicFile.h"
#include "base/XdgDirs.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

using namespace tarnel;

TEST(AtomicFile, ReplacesContentsAndLeavesNoTempFiles)
{
    test::TempDir dir;
    auto file = dir / "nested/folder/state.json";
    ASSERT_FALSE(writeFileAtomically(file, "first"));
    ASSERT_FALSE(writeFileAtomically(file, "second", std::filesystem::perms(0600)));
    std::error_code error;
    EXPECT_EQ(readFile(file, error), "second");
    EXPECT_FALSE(error);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(AtomicFile, ReportsAFolderThatCannotBeCreated)
{
    test::TempDir dir;
    dir.write("plain", "x");
    EXPECT_TRUE(writeFileAtomically(dir / "plain/child.json", "data"));
    std::error_code error;
    readFile(dir / "missing", error);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

TEST(AtomicFile, ReadsOnlyRegularFilesAndNoMoreThanTheLimit)
{
    test::TempDir dir;
    // A pipe would block a plain open until a writer comes; it is refused at once.
    const auto pipe = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::error_code error;
    EXPECT_EQ(readFile(pipe, error), "");
    EXPECT_EQ(error, std::errc::invalid_argument);
    EXPECT_FALSE(readFilePrefix(pipe, 10));
    EXPECT_EQ(readFile("/dev/null", error), "");
    EXPECT_EQ(error, std::errc::invalid_argument) << "a device is no file either";

    const auto file = dir.write("ten", "0123456789");
    EXPECT_EQ(readFile(file, error, 10), "0123456789");
    EXPECT_FALSE(error);
    EXPECT_EQ(readFile(file, error, 9), "");
    EXPECT_EQ(error, std::errc::file_too_large);
    EXPECT_EQ(readFilePrefix(file, 4), "0123");
    // Files under /proc say they are empty; the cap applies to what is read.
    EXPECT_FALSE(readFile("/proc/self/status", error).empty());
    EXPECT_FALSE(error);
}

TEST(XdgDirs, EnvironmentWinsAndRelativeValuesAreIgnored)
{
    ::setenv("HOME", "/home/ada", 1);
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(xdg::tarnelConfigDir(), "/tmp/cfg/tarnel");
    EXPECT_EQ(xdg::tarnelDataDir(), "/home/ada/.local/share/tarnel");
    EXPECT_EQ(xdg::tarnelLogsDir(), "/home/ada/.local/state/tarnel/logs");
}

// A save never writes through a link: the link itself is replaced, or (when the
// name must be free) any entry, a dangling link included, keeps the name.
TEST(AtomicFile, WritesPrivatelyAndNeverThroughALink)
{
    test::TempDir dir;
    const mode_t saved = ::umask(022);
    struct stat st {};
    const auto fresh = dir / "made/below/file";
    EXPECT_FALSE(writeFileAtomically(fresh, "x"));
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "made/below").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir / "made").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::umask(saved);

    const auto victim = dir.write("victim", "keep");
    std::filesystem::create_symlink(victim, dir / "link");
    EXPECT_FALSE(writeFileAtomically(dir / "link", "new"));
    std::error_code error;
    EXPECT_EQ(readFile(victim, error), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(readFile(dir / "link", error), "new");

    std::filesystem::create_symlink(dir / "target", dir / "dangling");
    EXPECT_EQ(writeFileAtomically(dir / "dangling", "x", std::filesystem::perms(0600), ExistingEntry::keep),
        std::errc::file_exists);
    EXPECT_FALSE(std::filesystem::exists(dir / "target"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling"));
    EXPECT_EQ(writeFileAtomically(victim, "x", std::filesystem::perms(0600), ExistingEntry::keep), std::errc::file_exists);
    EXPECT_EQ(readFile(victim, error), "keep");
    EXPECT_FALSE(writeFileAtomically(dir / "free", "y", std::filesystem::perms(0600), ExistingEntry::keep));
    EXPECT_EQ(readFile(dir / "free", error), "y");
    int entries = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 5) << "made, victim, link, dangling and free: no temp file left";
}
