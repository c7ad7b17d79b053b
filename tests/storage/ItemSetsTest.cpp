#include "storage/ItemSets.h"

#include "base/LocalizedCompare.h"
#include "storage/StorageItemCoding.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarnel;

namespace {

StorageItem item(const std::string& path, uint64_t bytes = 0, bool complete = true)
{
    StorageItem i;
    i.url = path;
    i.bytes = bytes;
    i.complete = complete;
    return i;
}

StorageStamp stamp(mode_t type, int64_t size)
{
    StorageStamp s;
    s.mode = uint16_t(type | 0644);
    s.size = size;
    return s;
}

std::vector<std::string> paths(const std::vector<StorageItem>& items)
{
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.url);
    return out;
}

} // namespace

TEST(ItemSets, OutermostItems)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(paths(outermostStorageItems({ item("/a/b/c"), item("/a"), item("/a/b") })), V { "/a" });
    EXPECT_EQ(paths(outermostStorageItems({ item("/a/bc"), item("/a/b") })), (V { "/a/b", "/a/bc" }));
    auto dup = outermostStorageItems({ item("/x", 1), item("/x", 2) });
    ASSERT_EQ(dup.size(), 1u);
    EXPECT_EQ(dup[0].bytes, 1u);
    EXPECT_EQ(paths(outermostStorageItems({ item("/a"), item("/"), item("/b/c") })), V { "/" });
    EXPECT_EQ(paths(outermostStorageItems({ item("/a/b/"), item("/a/b/c") })), V { "/a/b/" });
}

TEST(ItemSets, ItemsByPathKeepInputOrder)
{
    auto groups = storageItemsByPath({ item("/p", 1), item("/q", 2), item("/p", 3) });
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(groups["/p"].size(), 2u);
    EXPECT_EQ(groups["/p"][0].bytes, 1u);
    EXPECT_EQ(groups["/p"][1].bytes, 3u);
}

TEST(ItemSets, TreeIndexRollsSizesUpAndOrdersByNumber)
{
    StorageItem r = item("/R");
    r.descendants["/R/x"] = stamp(S_IFREG, 10);
    r.descendants["/R/s"] = stamp(S_IFDIR, 4096);
    r.descendants["/R/s/y"] = stamp(S_IFREG, 5);
    r.descendants["/R/s/neg"] = stamp(S_IFREG, -7);
    r.descendants["/R/s/link"] = stamp(S_IFLNK, 99);
    r.descendants["/R/file10"] = stamp(S_IFREG, 1);
    r.descendants["/R/file2"] = stamp(S_IFREG, 1);
    const auto index = StorageTreeIndex::build(r);
    auto names = [&](const std::string& parent) {
        std::vector<std::pair<std::string, uint64_t>> out;
        for (const auto& e : index.children.at(parent))
            out.emplace_back(e.url, e.bytes);
        return out;
    };
    using P = std::vector<std::pair<std::string, uint64_t>>;
    EXPECT_EQ(names("/R"), (P { { "/R/x", 10 }, { "/R/s", 5 }, { "/R/file2", 1 }, { "/R/file10", 1 } }));
    EXPECT_EQ(names("/R/s"), (P { { "/R/s/y", 5 }, { "/R/s/link", 0 }, { "/R/s/neg", 0 } }));
    EXPECT_TRUE(StorageTreeIndex::build(item("/file")).children.empty());

    // A top with a slash at the end and a path through ".." sum as the path rules read them.
    StorageItem t = item("/T/");
    t.descendants["/T/d"] = stamp(S_IFDIR, 0);
    t.descendants["/T/d/f"] = stamp(S_IFREG, 3);
    t.descendants["/T/d/../g"] = stamp(S_IFREG, 4);
    const auto odd = StorageTreeIndex::build(t);
    auto listed = [&](const std::string& parent) {
        P out;
        for (const auto& e : odd.children.at(parent))
            out.emplace_back(e.url, e.bytes);
        return out;
    };
    EXPECT_EQ(listed("/T"), (P { { "/T/d", 7 } }));
    EXPECT_EQ(listed("/T/d"), (P { { "/T/d/f", 3 } }));
    EXPECT_EQ(listed("/T/d/.."), (P { { "/T/d/../g", 4 } }));
}

TEST(ItemSets, ApplicationTotalsCountNestedItemsOnce)
{
    InstalledApplication app;
    EXPECT_TRUE(app.isComplete());
    app.items = { item("/d", 100), item("/d/f", 40), item("/e", 1) };
    EXPECT_EQ(app.totalBytes(), 101u);
    app.issues.push_back("Couldn't read /x");
    EXPECT_FALSE(app.isComplete());
    app.issues.clear();
    app.items.push_back(item("/g", 0, false));
    EXPECT_FALSE(app.isComplete());

    // Files of one size by name, as people read names, whatever order the walk met them in.
    std::vector<StorageItem> sized { item("/z/c", 1), item("/b", 5), item("/y/file10", 5), item("/a", 1),
        item("/x/file2", 5), item("/w/a", 1) };
    sortStorageItemsBySize(sized);
    EXPECT_EQ(paths(sized), (std::vector<std::string> { "/b", "/x/file2", "/y/file10", "/a", "/w/a", "/z/c" }));
}

TEST(ItemSets, LocalizedOrderIsNumericAndCaseBlind)
{
    EXPECT_LT(localizedStandardCompare("file2", "file10"), 0);
    EXPECT_LT(localizedStandardCompare("apple", "Banana"), 0);
    EXPECT_GT(localizedStandardCompare("Zebra", "apple"), 0);
    EXPECT_EQ(localizedStandardCompare("same", "same"), 0);
    EXPECT_NE(localizedStandardCompare("a\xff", "a\xfe"), 0); // bytes that are not UTF-8 still order
}

TEST(ItemSets, KindsKeepTheirStoredNames)
{
    for (int k = 0; k <= int(StorageKind::file); ++k)
        EXPECT_EQ(storageKindFromRaw(rawValue(StorageKind(k))), StorageKind(k));
    EXPECT_EQ(storageKindFromRaw("Cache"), std::nullopt);
}

TEST(ItemSets, StoredFormsRoundTripAndRefuseBadInput)
{
    StorageStamp s;
    s.device = 0xFFFF'FFFF'0000'0001ull;
    s.inode = 42;
    s.size = -1;
    s.modified = 1700000000;
    s.modifiedNanos = 999999999;
    s.changed = 1700000001;
    s.changedNanos = 1;
    s.mode = 0100644;
    const auto json = encodeStamp(s);
    EXPECT_EQ(json.dump(), R"({"changed":1700000001,"changedNanos":1,"device":18446744069414584321,"inode":42,"mode":33188,"modified":1700000000,"modifiedNanos":999999999,"size":-1})");
    EXPECT_EQ(decodeStamp(json), s);
    auto bad = json;
    bad["mode"] = 70000;
    EXPECT_EQ(decodeStamp(bad), std::nullopt);
    bad = json;
    bad.erase("inode");
    EXPECT_EQ(decodeStamp(bad), std::nullopt);
    EXPECT_EQ(decodeStamp(nlohmann::json("text")), std::nullopt);

    const std::vector<KnownStorageApp> apps { { "/home/me/Applications/Foo.AppImage", "foo", "Foo", {} } };
    EXPECT_EQ(decodeKnownApps(encodeKnownApps(apps)), apps);
    const auto mixed = nlohmann::json::parse(
        R"([{"path":"/a","bundleID":"b","name":"c"}, {"path":1,"bundleID":"b","name":"c"}, "x", {"path":"/d"}])");
    EXPECT_EQ(decodeKnownApps(mixed).size(), 1u);
    EXPECT_TRUE(decodeKnownApps(nlohmann::json::object()).empty());
}
