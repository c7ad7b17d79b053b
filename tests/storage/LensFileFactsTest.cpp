/*
 * Checks the storage helpers on two levels: allocation is read from real files in a temporary
 * folder, while cloud states and paths are judged from the arguments alone. The path cases are
 * plain text, so none of the folders they name has to exist.
 */
#include "storage/LensFileFacts.h"
#include "storage/StoragePaths.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tarnel;

TEST(LensFileFacts, AllocationOfFilesButNotOfLinks)
{
    test::TempDir dir;
    const auto file = dir.write("f", std::string(10000, 'x'));
    std::filesystem::create_symlink(file, dir / "link");
    const auto a = readFileAllocation(file.string());
    ASSERT_TRUE(a);
    // Space is given out in whole blocks: with 4096-byte blocks, 10000 bytes take three, or 12288,
    // hence a lower bound and no exact figure.
    EXPECT_GE(a->total, 10000u);
    EXPECT_EQ(a->data, a->total);
    EXPECT_FALSE(a->fallback);
    // The target has an allocation, so an empty answer shows that the link is not followed.
    EXPECT_FALSE(readFileAllocation((dir / "link").string()));
    EXPECT_FALSE(readFileAllocation(dir.path().string()));
}

TEST(LensFileFacts, CloudKindsDragPathsAndParents)
{
    using K = LensScanCoverage::Kind;
    EXPECT_EQ(cloudCoverageKind(false, CloudDownloadStatus::notDownloaded), std::nullopt);
    // A missing status counts as unavailable, not as current.
    EXPECT_EQ(cloudCoverageKind(true, std::nullopt), K::cloudUnavailable);
    EXPECT_EQ(cloudCoverageKind(true, CloudDownloadStatus::current), std::nullopt);
    EXPECT_EQ(cloudCoverageKind(true, CloudDownloadStatus::notDownloaded), K::cloudOnly);
    EXPECT_EQ(cloudCoverageKind(true, CloudDownloadStatus::other), K::cloudUnavailable);

    EXPECT_EQ(storageItemPath("/caf\xC3\xA9"), "/caf\xC3\xA9");
    EXPECT_EQ(storageItemPath("/raw\xFF"), "/raw\xFF");
    EXPECT_EQ(storageItemPath("relative"), std::nullopt);
    // The explicit length keeps the zero byte in the view; without it the text would end at "/a",
    // a valid path.
    EXPECT_EQ(storageItemPath(std::string_view("/a\0b", 4)), std::nullopt);

    EXPECT_EQ(parentPath("/Users"), "/");
    EXPECT_EQ(parentPath("/Users/me"), "/Users");
    EXPECT_EQ(parentPath("/"), std::nullopt);
    EXPECT_EQ(parentPath("plain"), std::nullopt);
    EXPECT_EQ(parentPath("/a/"), "/a");

    EXPECT_EQ(normalizedPath(""), "/");
    EXPECT_EQ(normalizedPath("/a/./b//c/"), "/a/b/c");
    // Two steps up reach "/", and the third stays there.
    EXPECT_EQ(normalizedPath("/a/b/../../.."), "/");
    EXPECT_EQ(normalizedPath("a/b"), "/a/b");
    EXPECT_TRUE(isSameOrInside("/Users/me/Library/", "/Users/me/Library"));
    // A shared prefix is not enough: the match has to end at a slash or at the end of the path.
    EXPECT_FALSE(isSameOrInside("/Users/me/Library2", "/Users/me/Library"));
    EXPECT_TRUE(isSameOrInside("/x", "/"));
    EXPECT_TRUE(isInsidePackage("/Applications/Some.app/Contents/Resources"));
    EXPECT_FALSE(isInsidePackage("/Applications/Some.app"));
    EXPECT_FALSE(isInsidePackage("/Users"));
}
