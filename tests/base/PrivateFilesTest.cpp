#include "base/PrivateFiles.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {
namespace {

namespace fs = std::filesystem;

unsigned modeOf(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// A umask for the test's span: the usual 022, under which a plain mkdir makes 0755.
struct Umask {
    explicit Umask(mode_t mask) : saved(::umask(mask)) { }
    ~Umask() { ::umask(saved); }
    mode_t saved;
};

TEST(PrivateFiles, NewFoldersAre0700WhateverTheUmaskAndOldOnesKeepTheirMode)
{
    test::TempDir dir;
    fs::create_directories(dir / "existing");
    ::chmod((dir / "existing").c_str(), 0755);
    for (const mode_t mask : { mode_t(022), mode_t(0), mode_t(0277) }) {
        SCOPED_TRACE(mask);
        Umask umask(mask);
        const fs::path made = dir / "existing" / ("new-" + std::to_string(mask)) / "a" / "b";
        ASSERT_FALSE(createPrivateFolders(made));
        for (fs::path p = made; p != dir / "existing"; p = p.parent_path())
            EXPECT_EQ(modeOf(p), 0700u) << p;
        EXPECT_EQ(modeOf(dir / "existing"), 0755u);
        EXPECT_FALSE(createPrivateFolders(made)) << "a second call finds them";
    }
    std::ofstream(dir / "file") << "x";
    EXPECT_EQ(createPrivateFolders(dir / "file" / "below"), std::errc::not_a_directory);
    EXPECT_EQ(createPrivateFolders(dir / "file"), std::errc::not_a_directory);
}

TEST(PrivateFiles, NarrowsOnlyOurOwnFilesAndFoldersAndNeverFollowsALink)
{
    test::TempDir dir;
    const fs::path victim = dir.write("victim", "x");
    ::chmod(victim.c_str(), 0644);
    struct Case {
        const char* name;
        std::function<fs::path()> make;
        std::optional<unsigned> expected; // the entry's mode afterwards; none: as it was
    };
    const std::vector<Case> cases {
        { "a 0644 file", [&] { auto p = dir.write("f", "x"); ::chmod(p.c_str(), 0644); return p; }, 0600 },
        { "an executable", [&] { auto p = dir.write("x", "x"); ::chmod(p.c_str(), 0755); return p; }, 0700 },
        { "a 0755 folder", [&] { fs::create_directory(dir / "d"); ::chmod((dir / "d").c_str(), 0755); return dir / "d"; }, 0700 },
        { "a private file", [&] { auto p = dir.write("p", "x"); ::chmod(p.c_str(), 0600); return p; }, 0600 },
        { "a FIFO", [&] { ::mkfifo((dir / "fifo").c_str(), 0644); return dir / "fifo"; }, 0644 },
        { "a link", [&] { fs::create_symlink(victim, dir / "link"); return dir / "link"; }, std::nullopt },
        { "nothing", [&] { return dir / "missing"; }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = c.make();
        const unsigned before = modeOf(p);
        narrowToPrivate(p);
        EXPECT_EQ(modeOf(p), c.expected.value_or(before));
        EXPECT_EQ(modeOf(victim), 0644u) << "a link's target is never changed";
    }
    if (::geteuid() == 0) {
        const fs::path other = dir.write("other", "x");
        ::chmod(other.c_str(), 0644);
        ASSERT_EQ(::lchown(other.c_str(), 65534, 65534), 0);
        narrowToPrivate(other);
        EXPECT_EQ(modeOf(other), 0644u) << "another user's file is not ours to change";
    }
}

TEST(PrivateFiles, MakesAMissingFileOnlyWhereNoEntryIs)
{
    test::TempDir dir;
    Umask umask(022);
    createPrivateFileIfMissing(dir / "new");
    EXPECT_EQ(modeOf(dir / "new"), 0600u);
    fs::create_symlink(dir / "target", dir / "dangling");
    createPrivateFileIfMissing(dir / "dangling");
    EXPECT_FALSE(fs::exists(dir / "target")) << "a dangling link is not followed";
    const fs::path kept = dir.write("kept", "data");
    ::chmod(kept.c_str(), 0640);
    createPrivateFileIfMissing(kept);
    EXPECT_EQ(modeOf(kept), 0640u);
}

TEST(PrivateFiles, OpensAFolderOnlyWithoutALinkOnItsWay)
{
    test::TempDir dir;
    fs::create_directories(dir / "real/inner");
    fs::create_directory_symlink(dir / "real", dir / "link");
    const std::vector<std::pair<fs::path, bool>> cases {
        { dir / "real/inner", true },
        { dir / "real/inner/", true },
        { dir / "link", false },
        { dir / "link/inner", false },
        { dir / "real/../real/inner", false },
        { dir / "real/./inner", false },
        { "relative/path", false },
        { dir / "missing", false },
    };
    for (const auto& [path, opens] : cases) {
        SCOPED_TRACE(path.string());
        const int fd = openFolderWithoutLinks(path);
        EXPECT_EQ(fd >= 0, opens);
        if (fd >= 0)
            ::close(fd);
    }
}

} // namespace
} // namespace tarnel
