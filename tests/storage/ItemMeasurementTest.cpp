#include "storage/ItemMeasurement.h"

#include "StorageHomeTree.h"
#include "storage/StorageError.h"
#include "storage/StorageSafety.h"
#include "support/Spawn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

using namespace tarnel;

namespace {

// The kind of refusal, or none.
std::optional<StorageError::Kind> refusal(const StorageItem& item, const StorageSafetyContext& context)
{
    try {
        verifyRemovable(item, {}, &context);
        return std::nullopt;
    } catch (const StorageError& e) {
        return e.kind();
    }
}

struct Measured {
    test::HomeTree t;
    std::string root = t.folder("work");
    StorageSafetyContext context;
    Measured()
    {
        t.write("work/cache/a.bin", std::string(100, 'a'));
        t.write("work/cache/sub/b.bin", std::string(20, 'b'));
        t.write("work/cache/.hidden", "h");
        std::filesystem::create_symlink("/etc/passwd", root + "/cache/sub/link");
        context.home = t.home;
    }
    StorageItem measure(const std::string& path) { return measureStorageItem(path, StorageKind::cache, root, std::nullopt); }
};

void later() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// An open-file limit that leaves `spare` descriptors free above those open now.
rlim_t limitLeaving(int spare)
{
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    return rlim_t(highest + 1 + spare);
}

// Runs `body` in a child process under that limit: its exit status (10 when the limit could
// not be set, 14 when it threw), or -1.
int exitUnderOpenFileLimit(rlim_t limit, const std::function<int()>& body)
{
    return test::exitStatusOfChild(
        [&] {
            const rlimit lower { limit, limit };
            return ::setrlimit(RLIMIT_NOFILE, &lower) != 0 ? 10 : body();
        },
        14);
}

} // namespace

TEST(ItemMeasurement, MeasuresEveryEntryBelowAFolderWithoutFollowingLinks)
{
    Measured m;
    const auto item = m.measure(m.root + "/cache");
    EXPECT_EQ(item.bytes, 121u);
    EXPECT_TRUE(item.complete);
    EXPECT_EQ(item.descendants.size(), 5u);
    EXPECT_TRUE(item.descendants.at(m.root + "/cache/sub/link").isSymlink());
    EXPECT_EQ(item.allowedRoot, m.root);
    EXPECT_EQ(item.kind, StorageKind::cache);

    const auto file = m.measure(m.root + "/cache/a.bin");
    EXPECT_EQ(file.bytes, 100u);
    EXPECT_TRUE(file.descendants.empty());

    EXPECT_THROW(m.measure(m.root + "/cache/sub/link"), StorageError);
    EXPECT_THROW(m.measure(m.root + "/missing"), StorageError);
    EXPECT_THROW(measureStorageItem(m.root + "/cache", StorageKind::cache, m.root, std::nullopt, [] { return true; }),
        StorageCancelled);
    EXPECT_EQ(refusal(m.measure(m.root + "/cache"), m.context), std::nullopt);
}

TEST(ItemMeasurement, ReCheckRefusesWhatChangedSinceTheScan)
{
    struct Change {
        const char* name;
        std::function<void(Measured&)> apply;
        StorageError::Kind expected;
    };
    const Change changes[] = {
        { "touch", [](Measured& m) { later(); ::utime((m.root + "/cache/sub/b.bin").c_str(), nullptr); },
            StorageError::Kind::changed },
        { "chmod", [](Measured& m) { later(); ::chmod((m.root + "/cache/a.bin").c_str(), 0600); },
            StorageError::Kind::changed },
        { "new file in an unchanged subfolder's sibling",
            [](Measured& m) { m.t.write("work/cache/sub/new.txt", "n"); }, StorageError::Kind::changed },
        { "swapped-in link",
            [](Measured& m) {
                std::filesystem::rename(m.root + "/cache/sub", m.root + "/moved");
                std::filesystem::create_directory_symlink(m.root + "/moved", m.root + "/cache/sub");
            },
            StorageError::Kind::changed },
        { "folder itself swapped for a link",
            [](Measured& m) {
                std::filesystem::rename(m.root + "/cache", m.root + "/elsewhere");
                std::filesystem::create_directory_symlink(m.root + "/elsewhere", m.root + "/cache");
            },
            StorageError::Kind::changed },
        { "a folder on its way swapped for a link",
            [](Measured& m) {
                std::filesystem::rename(m.root, m.root + "-elsewhere");
                std::filesystem::create_directory_symlink(m.root + "-elsewhere", m.root);
            },
            StorageError::Kind::unsafe },
        { "removed", [](Measured& m) { std::filesystem::remove_all(m.root + "/cache"); }, StorageError::Kind::unsafe },
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        Measured m;
        const auto item = m.measure(m.root + "/cache");
        c.apply(m);
        EXPECT_EQ(refusal(item, m.context), c.expected);
    }
}

TEST(ItemMeasurement, AFileSwappedForALinkChangedSinceTheReview)
{
    Measured m;
    const auto item = m.measure(m.root + "/cache/a.bin");
    std::filesystem::rename(m.root + "/cache/a.bin", m.root + "/a.bin");
    std::filesystem::create_symlink(m.root + "/a.bin", m.root + "/cache/a.bin");
    try {
        verifyRemovable(item, {}, &m.context);
        ADD_FAILURE() << "removable";
    } catch (const StorageError& e) {
        EXPECT_EQ(std::string(e.what()), item.url + " changed after scanning. Scan again before removing it.");
    }
}

TEST(ItemMeasurement, AFolderDeeperThanTheOpenFileLimitIsRefusedAsTooDeep)
{
    Measured m;
    // The open-file limit in the child sits a little above what is open now;
    // the tree goes well below it.
    const rlim_t limit = limitLeaving(24);
    std::string deep = m.root + "/deep";
    for (rlim_t i = 0; i < limit + 40; ++i)
        deep += "/d";
    std::filesystem::create_directories(deep);
    std::ofstream(deep + "/end") << "e";
    EXPECT_EQ(exitUnderOpenFileLimit(limit, [&] {
        const auto item = measureStorageItem(m.root + "/deep", StorageKind::file, m.root, std::nullopt);
        if (item.complete || !item.tooDeep)
            return 11;
        try {
            verifyRemovable(item, {}, &m.context);
            return 12;
        } catch (const StorageError& e) {
            const std::string expected = item.url
                + " holds folders nested too deeply to check, so it was left in place. Remove the deepest folders "
                  "inside it first.";
            return e.kind() == StorageError::Kind::tooDeep && e.what() == expected ? 0 : 13;
        }
    }),
        0);
}

TEST(ItemMeasurement, AFolderOfManyMoreFoldersThanFreeDescriptorsIsCheckedAsUnchanged)
{
    Measured m;
    // Like a node_modules: many more folders side by side than descriptors are free. The
    // check may hold a few dozen for its queue, as it does under the usual limit.
    const rlim_t limit = limitLeaving(100);
    for (int i = 0; i < 600; ++i) {
        const std::string package = m.root + "/node_modules/p" + std::to_string(i);
        std::filesystem::create_directories(package + "/lib");
        std::ofstream(package + "/lib/index.js") << "x";
    }
    EXPECT_EQ(exitUnderOpenFileLimit(limit, [&] {
        const auto item = measureStorageItem(m.root + "/node_modules", StorageKind::file, m.root, std::nullopt);
        if (!item.complete)
            return 11;
        try {
            verifyRemovable(item, {}, &m.context);
            return 0;
        } catch (const StorageError& e) {
            return e.kind() == StorageError::Kind::changed ? 12 : 13;
        }
    }),
        0) << "12: the check ran out of descriptors and called the folder changed";
}

TEST(ItemMeasurement, UnreadableSubfolderMakesAnItemThatIsNeverRemoved)
{
    Measured m;
    ::chmod(m.t.tree.path().c_str(), 0755);
    m.t.folder("work/cache/locked");
    m.t.write("work/cache/locked/secret", "s");
    ::chmod((m.root + "/cache/locked").c_str(), 0);
    // Nobody but root may list the locked folder; root runs the check as another user.
    const int status = test::runUnprivileged([&] {
        try {
            const auto item = measureStorageItem(m.root + "/cache", StorageKind::cache, m.root, std::nullopt);
            if (item.complete)
                return 1;
            if (!selectedStorageItems({ item }, { item.url }).empty())
                return 2;
            try {
                verifyRemovable(item, {}, &m.context);
                return 3;
            } catch (const StorageError& e) {
                return e.kind() == StorageError::Kind::unsafe ? 0 : 4;
            }
        } catch (...) {
            return 5;
        }
    });
    EXPECT_EQ(status, 0);
}

TEST(ItemMeasurement, ReCheckRefusesRootsSystemFoldersAndNotedItems)
{
    Measured m;
    auto item = m.measure(m.root + "/cache");
    auto root = item;
    root.allowedRoot = item.url + "/";
    EXPECT_EQ(refusal(root, m.context), StorageError::Kind::unsafe);
    auto noted = item;
    noted.blockedReason = "App ownership isn't confirmed. Inspect this item in Files.";
    EXPECT_EQ(refusal(noted, m.context), StorageError::Kind::unsafe);
    auto outside = item;
    outside.allowedRoot = m.root + "/other";
    EXPECT_EQ(refusal(outside, m.context), StorageError::Kind::unsafe);
    auto system = measureStorageItem("/etc/hostname", StorageKind::file, "/etc", std::nullopt);
    EXPECT_EQ(refusal(system, m.context), StorageError::Kind::unsafe);

    // A folder picked in the lens is asked the location rules too.
    m.t.write(".ssh/id", "k");
    auto keys = measureStorageItem(m.t.home + "/.ssh", StorageKind::file, m.t.home, std::nullopt);
    EXPECT_EQ(refusal(keys, m.context), std::nullopt);
    keys.explorerItem = keys.explorerFolder = true;
    EXPECT_EQ(refusal(keys, m.context), StorageError::Kind::unsafe);
}

TEST(ItemMeasurement, SelectionMakesOutermostItems)
{
    Measured m;
    const auto cache = m.measure(m.root + "/cache");
    const std::string sub = m.root + "/cache/sub";
    auto picked = selectedStorageItems({ cache }, { sub, sub + "/b.bin", sub + "/link", m.root + "/cache/none" });
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].url, sub);
    EXPECT_EQ(picked[0].bytes, 20u);
    EXPECT_EQ(picked[0].descendants.size(), 2u);
    EXPECT_EQ(picked[0].allowedRoot, m.root);
    EXPECT_EQ(refusal(picked[0], m.context), std::nullopt);

    EXPECT_TRUE(selectedStorageItems({ cache }, { sub + "/link" }).empty());
    auto whole = selectedStorageItems({ cache }, { cache.url, sub });
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].url, cache.url);

    auto app = cache;
    app.kind = StorageKind::application;
    EXPECT_TRUE(selectedStorageItems({ app }, { sub }).empty());
}

TEST(ItemMeasurement, StampsDifferInEveryField)
{
    StorageStamp a;
    a.device = 0x1'0000'0003ull; // a 64-bit device number keeps all its bits
    StorageStamp b = a;
    b.changedNanos = 1;
    EXPECT_FALSE(a == b);
    test::TempDir d;
    d.write("f", "x");
    auto s = readStorageStamp((d / "f").string());
    ASSERT_TRUE(s);
    struct stat st {};
    ::lstat((d / "f").c_str(), &st);
    EXPECT_EQ(s->device, uint64_t(st.st_dev));
}

TEST(ItemMeasurement, AFolderBoundInsideItselfIsNotWalkedAgain)
{
    Measured m;
    const std::string inner = m.t.folder("work/cache/loop");
    if (::mount((m.root + "/cache").c_str(), inner.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "bind mounts need privileges";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount { inner };
    const auto item = m.measure(m.root + "/cache");
    EXPECT_FALSE(item.complete);
    EXPECT_EQ(item.bytes, 121u);
    EXPECT_TRUE(item.descendants.count(inner));
    EXPECT_FALSE(item.descendants.count(inner + "/a.bin"));
}

TEST(ItemMeasurement, ReCheckOfALargeFolderSplitAcrossThreadsStillFindsEveryChange)
{
    // Enough entries for the check to take folders on several threads.
    struct Change {
        const char* name;
        std::function<void(Measured&)> apply;
    };
    const Change changes[] = {
        { "none", [](Measured&) { } },
        { "touch deep inside", [](Measured& m) { later(); ::utime((m.root + "/big/d7/f3").c_str(), nullptr); } },
        { "entry removed", [](Measured& m) { std::filesystem::remove(m.root + "/big/d2/f499"); } },
        { "entry added", [](Measured& m) { m.t.write("work/big/d9/extra", "e"); } },
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        Measured m;
        for (int d = 0; d < 10; ++d)
            for (int f = 0; f < 500; ++f)
                m.t.write("work/big/d" + std::to_string(d) + "/f" + std::to_string(f), "x");
        const auto item = m.measure(m.root + "/big");
        ASSERT_GE(item.descendants.size(), 4096u);
        c.apply(m);
        const auto expected = std::string(c.name) == "none" ? std::nullopt : std::optional(StorageError::Kind::changed);
        EXPECT_EQ(refusal(item, m.context), expected);
        if (!expected) {
            // A cancel that arrives once the folders are being checked.
            int asked = 0;
            EXPECT_THROW(verifyRemovable(item, [&] { return ++asked > 2; }, &m.context), StorageCancelled);
        }
    }
}
