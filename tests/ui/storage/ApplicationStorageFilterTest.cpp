/*
 * Checks the rules that turn a scan's apps and leftovers into what the Applications storage screen
 * shows: which apps pass a filter and search, in what order, which ticked items reach the removal
 * review, and the texts on the tiles. The functions under test take plain values and are handed
 * the current time, so no view, scan or disk is involved. The helpers build small apps with
 * made-up byte counts, chosen so that sums can be followed by hand.
 */
#include "ui/storage/ApplicationStorageFilter.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {

// A fixed time in seconds, so that the age of an app does not depend on when the test runs.
constexpr int64_t Now = 1800000000;

// The mode bits match the kind: an application is an executable regular file (0100755), anything
// else a folder (040755).
StorageItem appItem(const std::string& path, StorageKind kind, uint64_t bytes, bool complete = true)
{
    StorageItem item;
    item.url = path;
    item.kind = kind;
    item.bytes = bytes;
    item.complete = complete;
    item.stamp.mode = kind == StorageKind::application ? 0100755 : 040755;
    return item;
}

// The app file itself is the first item, followed by the related items, each marked with the app's
// path as its owner. Sizes add up over the list, so an app of 500 with a related 10 counts 510 in
// total.
InstalledApplication app(const std::string& name, uint64_t bundle, std::optional<int64_t> lastOpened,
    std::vector<StorageItem> related = {})
{
    InstalledApplication a;
    a.url = "/home/me/Applications/" + name + ".AppImage";
    a.name = name;
    a.version = "1.0";
    a.lastOpened = lastOpened;
    a.items.push_back(appItem(a.url, StorageKind::application, bundle));
    for (auto& item : related) {
        item.ownerAppPath = a.url;
        a.items.push_back(item);
    }
    return a;
}

std::vector<std::string> names(const std::vector<const InstalledApplication*>& apps)
{
    std::vector<std::string> out;
    for (const auto* a : apps)
        out.push_back(a->name);
    return out;
}

} // namespace

TEST(ApplicationStorageFilter, RawValuesAreTheChipTitles)
{
    for (auto filter : AllApplicationStorageFilters)
        EXPECT_EQ(applicationStorageFilterFromRaw(rawValue(filter)), filter);
    // Only the exact title is accepted; a near miss gives no filter instead of a default one.
    EXPECT_EQ(applicationStorageFilterFromRaw("unused"), std::nullopt);
    EXPECT_EQ(applicationStorageFilterFromRaw("All"), std::nullopt);
}

TEST(ApplicationStorageFilter, FiltersSearchesAndSortsTheApps)
{
    // The last moment that still counts as used. An app opened at limit is kept out of the unused
    // list, one opened a second earlier is in it. A time of 0 is a known and very old date, while
    // a missing time says nothing and is not counted as unused.
    const int64_t limit = Now - ApplicationsStorageLists::UnusedSeconds;
    const std::vector<InstalledApplication> apps {
        app("Editor 10", 500, limit - 1, { appItem("/home/me/.config/editor", StorageKind::preferences, 10) }),
        app("Editor 9", 500, limit),
        app("Viewer", 900, std::nullopt, { appItem("/home/me/.cache/viewer-thumbs", StorageKind::cache, 5) }),
        app("atlas", 100, 0),
    };
    struct Case {
        const char* name;
        ApplicationStorageFilter filter;
        QString query;
        bool bySize;
        std::vector<std::string> expected;
    };
    // Sorting by name ignores case, so "atlas" comes before "Editor", and compares numbers by
    // value, so 9 precedes 10. The search ignores case too and also looks at related files:
    // "THUMBS" finds Viewer through viewer-thumbs. The trailing space in "editor " is part of the
    // search and matches the names, where a number follows it.
    const Case cases[] = {
        { "by size, ties keep order", ApplicationStorageFilter::all, {}, true, { "Viewer", "Editor 10", "Editor 9", "atlas" } },
        { "by name, numbers by value", ApplicationStorageFilter::all, {}, false, { "atlas", "Editor 9", "Editor 10", "Viewer" } },
        { "unused: strictly older, unknown never", ApplicationStorageFilter::unused, {}, true, { "Editor 10", "atlas" } },
        { "search in a related path", ApplicationStorageFilter::all, QStringLiteral("THUMBS"), true, { "Viewer" } },
        { "search as typed, not trimmed", ApplicationStorageFilter::all, QStringLiteral("editor "), true, { "Editor 10", "Editor 9" } },
        { "nothing matches", ApplicationStorageFilter::all, QStringLiteral("zzz"), true, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(ApplicationsStorageLists::filteredApps(apps, c.filter, c.query, c.bySize, Now)), c.expected);
    }
}

TEST(ApplicationStorageFilter, ReviewItemsAndTiles)
{
    auto editor = app("Editor", 500, std::nullopt, { appItem("/home/me/.config/editor", StorageKind::preferences, 10) });
    auto locked = app("System Tool", 700, std::nullopt, { appItem("/home/me/.cache/tool", StorageKind::cache, 20) });
    locked.protectedReason = "Installed by the package manager";
    auto partial = app("Partial", 50, std::nullopt, { appItem("/home/me/.cache/partial", StorageKind::cache, 7, false) });
    const std::vector<InstalledApplication> apps { editor, locked, partial };
    StorageItem leftover = appItem("/home/me/.local/share/gone", StorageKind::support, 30);
    StorageItem blocked = appItem("/home/me/.local/share/other", StorageKind::support, 40);
    blocked.blockedReason = "Owner not confirmed";
    const std::vector<StorageItem> leftovers { leftover, blocked };

    // A ticked app counts as itself only; a protected app's files never reach the review.
    const std::set<std::string> selected { editor.url, "/home/me/.cache/tool", "/home/me/.local/share/gone" };
    // Three paths are ticked but one survives: the cache file belongs to a protected app, and the
    // leftover is not on show under this filter.
    auto review = ApplicationsStorageLists::reviewItems(apps, leftovers, ApplicationStorageFilter::all, {}, selected);
    ASSERT_EQ(review.size(), 1u);
    EXPECT_EQ(review[0].url, editor.url);
    // Hidden by a search, a ticked app still counts; a hidden leftover does not.
    EXPECT_EQ(ApplicationsStorageLists::reviewItems(apps, leftovers, ApplicationStorageFilter::all, QStringLiteral("zzz"), selected).size(), 1u);
    // Under the leftovers filter the one item is the ticked leftover; the ticked app does not
    // count here, as the empty result below shows.
    EXPECT_EQ(ApplicationsStorageLists::reviewItems(apps, leftovers, ApplicationStorageFilter::leftovers, {}, selected).size(), 1u);
    // The word stands in the leftover's parent folder, not in its own name "gone", so the search
    // hides it.
    EXPECT_TRUE(ApplicationsStorageLists::reviewItems(apps, leftovers, ApplicationStorageFilter::leftovers, QStringLiteral("share"), selected).empty());
    // A leftover with a blocked reason stays out of the review even when it is ticked and visible.
    EXPECT_TRUE(ApplicationsStorageLists::reviewItems(apps, leftovers, ApplicationStorageFilter::leftovers, {},
        { blocked.url }).empty());

    // Without a finished scan the tiles show a dash, since a zero would claim that nothing was
    // found.
    const auto none = ApplicationsStorageLists::tiles(apps, leftovers, false, Now);
    EXPECT_EQ(none.installed, "\u2014");
    EXPECT_EQ(none.appStorage, "\u2014");
    // The app total is 510 + 720 + 57 = 1287 bytes, the protected app included. Leftovers add up
    // to 30 + 40 = 70, so the blocked one counts here although it cannot be removed. No app has a
    // known opening time, so none is unused.
    const auto shown = ApplicationsStorageLists::tiles(apps, leftovers, true, Now);
    EXPECT_EQ(shown.installed, "3");
    EXPECT_EQ(shown.appStorage, "\u2265 1 KB"); // 1287 bytes, one item not measured in full
    EXPECT_EQ(shown.unused, "0");
    EXPECT_EQ(shown.leftovers, "70 bytes");

    // One incomplete related item is enough to make the app's whole size a lower bound.
    EXPECT_EQ(ApplicationsStorageLists::sizePrefix(partial), "\u2265 ");
    EXPECT_EQ(ApplicationsStorageLists::sizePrefix(editor), "");
    EXPECT_EQ(ApplicationsStorageLists::relatedBytes(editor), 10u);
    InstalledApplication blank = editor;
    blank.version.clear();
    // An empty version leaves its gap in the line, hence the two spaces.
    EXPECT_EQ(ApplicationsStorageLists::infoLine(blank), "Version  \u00b7 Last opened unknown");
}

TEST(ApplicationStorageFilter, IgnoringAnAppDropsOnlyItsOwnTicks)
{
    auto editor = app("Editor", 500, std::nullopt, { appItem("/home/me/.config/editor", StorageKind::preferences, 10) });
    const std::set<std::string> selected { "/home/me/.config/editor/settings.json", editor.url,
        "/home/me/.config/editor-old", "/home/me/.cache/other" };
    // Dropped are the app's own path and whatever lies at or below its related folders, such as
    // settings.json. The match ends at a path separator, so editor-old stays although it starts
    // with the same letters.
    EXPECT_EQ(ApplicationsStorageLists::withoutAppPaths(selected, editor),
        (std::set<std::string> { "/home/me/.cache/other", "/home/me/.config/editor-old" }));
}
