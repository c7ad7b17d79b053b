/*
 * Checks the rules behind the storage screens as plain functions, without building a widget or
 * running a scan. Items come from the fixture's builders, go through the text, status, filter,
 * selection and outline functions, and the returned values are compared. Most cases sit on a
 * boundary, such as an exact age, an exact size or a shared name prefix, so their numbers can't be
 * changed freely. The outline tests also build the tree index themselves and hand it over in the
 * state.
 */
#include "ui/storage/CleanupScreenRules.h"
#include "ui/storage/FilesScreenRules.h"
#include "ui/storage/ScanStatusLook.h"
#include "ui/storage/StorageOutlineRows.h"
#include "ui/storage/StorageScreenTexts.h"

#include "StorageScreenFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnel;
using namespace std::chrono_literals;

// The folder's 2,000,000 bytes already include the nested 1,500,000, so the sum with the other
// item is 2.25 MB, shown as "2 MB"; adding the nested item again would make 3.75 MB.
TEST(StorageScreenTexts, ItemsSizeCountsNestedItemsOnceAndMarksPartialLists)
{
    StorageItem folder = test::storageFile("/h/.cache/app", 2'000'000);
    StorageItem inside = test::storageFile("/h/.cache/app/big", 1'500'000);
    StorageItem other = test::storageFile("/h/.cache/other", 250'000);
    StorageItem partial = other;
    partial.complete = false;
    // No bytes and not complete: the size is unknown, which must not read as "0 bytes".
    StorageItem unmeasured = test::storageFile("/h/.cache/locked", 0);
    unmeasured.complete = false;
    struct Case {
        const char* name;
        std::vector<StorageItem> items;
        std::string expected;
    } cases[] = {
        { "empty", {}, "0 bytes" },
        { "nested once", { folder, inside, other }, "2 MB" },
        { "partial", { folder, partial }, "\u2265 2 MB" },
        { "nothing measured", { unmeasured }, "Unavailable" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(storageItemsSizeText(c.items), c.expected);
    }
}

TEST(StorageScreenTexts, ScanLineAndIssueLabel)
{
    // One clock reading serves as both the base of the scan dates and the current time, so the
    // ages below are exact to the second.
    const Date now = currentDate();
    struct Case {
        std::chrono::seconds ago;
        std::string expected;
    } cases[] = {
        { -30s, "Scanned Just now" },
        { 59s, "Scanned Just now" },
        { 60s, "Scanned 1 min ago" },
        { 119min, "Scanned 1 hour ago" },
        { 2879min, "Scanned 47 hours ago" },
        { 2880min, "Scanned 2 days ago" },
    };
    // Units are rounded down: 119 minutes is 1 hour. Hours run up to 47 h 59 min (2879 minutes),
    // and days take over at 48 hours (2880 minutes).
    for (const auto& c : cases)
        EXPECT_EQ(storageScannedLine(now - c.ago, now), c.expected);
    EXPECT_EQ(storageIssuesLabel(1), "Partial results \u00b7 1 item couldn't be fully scanned");
    EXPECT_EQ(storageIssuesLabel(37), "Partial results \u00b7 37 items couldn't be fully scanned");
    EXPECT_EQ(storageSelectionSummary({}), "0 selected \u00b7 0 bytes");
}

// A control character, a text-direction override or a byte that isn't valid UTF-8 becomes one
// replacement mark, so a name can't break its line or reorder itself. Printable text is kept:
// after the escape character is replaced, "[2J" stays visible, and an ampersand isn't doubled.
TEST(StorageScreenTexts, NamesShowEveryControlAsAMark)
{
    const struct {
        std::string raw;
        QString shown;
    } cases[] = {
        { "plain name.txt", QStringLiteral("plain name.txt") },
        { "notes\nsecret.txt", QStringLiteral("notes\uFFFDsecret.txt") }, // not two lines, not its first line alone
        { "rlo\u202Etxt.exe", QStringLiteral("rlo\uFFFDtxt.exe") },
        { "tab\tand\x1b[2J", QStringLiteral("tab\uFFFDand\uFFFD[2J") },
        { "bad\xff", QStringLiteral("bad\uFFFD") },
        { "Tom & Jerry", QStringLiteral("Tom & Jerry") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(storageShownPath(c.raw), c.shown) << c.raw;
}

// The facts are built up by copying the stage before and changing a few fields, so each block
// shows what those fields alone do to the look.
TEST(ScanStatusLook, FollowsTheModelThroughOneScan)
{
    ScanStatusFacts idle;
    EXPECT_EQ(ScanStatusLook::of(idle).card, ScanStatusLook::Card::none);
    EXPECT_FALSE(ScanStatusLook::of(idle).message);

    // Without a fraction there is nothing to measure against: a spinner stands in for the
    // percentage and the bar.
    ScanStatusFacts starting;
    starting.scanning = DiskSection::cleanup;
    starting.name = "Starting";
    auto look = ScanStatusLook::of(starting);
    EXPECT_EQ(look.card, ScanStatusLook::Card::scanning);
    EXPECT_EQ(look.title.toStdString(), "Scanning cleanup \u00b7 0 checked");
    EXPECT_TRUE(look.spinner);
    EXPECT_TRUE(look.percent.isEmpty());
    EXPECT_FALSE(look.bar);

    // A known fraction replaces the spinner with a percentage and a bar. The remaining time is
    // still unknown, hence the estimating line.
    ScanStatusFacts reading = starting;
    reading.name = "Reading /home/ada/Downloads";
    reading.visited = 80;
    reading.fraction = 0.42;
    look = ScanStatusLook::of(reading);
    EXPECT_FALSE(look.spinner);
    EXPECT_EQ(look.percent.toStdString(), "42%");
    EXPECT_EQ(look.timeLine.toStdString(), "Estimating time\u2026");
    ASSERT_TRUE(look.bar);
    EXPECT_DOUBLE_EQ(*look.bar, 0.42);
    EXPECT_FALSE(look.stallWarning);

    // Waiting changes the title and raises the warning, while the count of 80 is kept.
    ScanStatusFacts stalled = reading;
    stalled.waitingForSystem = true;
    look = ScanStatusLook::of(stalled);
    EXPECT_EQ(look.title.toStdString(), "Waiting for Linux \u00b7 80 checked");
    EXPECT_TRUE(look.stallWarning);

    // The percentage and the bar part here: the text stays at 99% while the bar is drawn full.
    ScanStatusFacts finishing = reading;
    finishing.name = "Measuring items";
    finishing.fraction = 0.99;
    look = ScanStatusLook::of(finishing);
    EXPECT_EQ(look.timeLine.toStdString(), "Finishing up\u2026");
    EXPECT_EQ(look.percent.toStdString(), "99%");
    ASSERT_TRUE(look.bar);
    EXPECT_DOUBLE_EQ(*look.bar, 1.0);

    // No section is scanning any more, but a read is still ending. The card shows both the cancel
    // message and the name of what is being read.
    ScanStatusFacts cancelled;
    cancelled.finishing = true;
    cancelled.name = "Reading /mnt/nfs";
    cancelled.message = "Scan cancelled. Previous results are unchanged.";
    look = ScanStatusLook::of(cancelled);
    EXPECT_EQ(look.card, ScanStatusLook::Card::cancelledRead);
    ASSERT_TRUE(look.message);
    EXPECT_EQ(look.name.toStdString(), "Reading /mnt/nfs");
}

// Zero is lifted to 0.02 so that the bar stays visible, and values above 1 are cut to 1. NaN fails
// every ordered comparison, so an ordinary clamp could let it through; here it has to come out as
// a full bar.
TEST(ScanStatusLook, BarShowsAtLeastATrace)
{
    EXPECT_DOUBLE_EQ(scanBarShownFraction(0), 0.02);
    EXPECT_DOUBLE_EQ(scanBarShownFraction(0.5), 0.5);
    EXPECT_DOUBLE_EQ(scanBarShownFraction(1.7), 1.0);
    EXPECT_DOUBLE_EQ(scanBarShownFraction(std::nan("")), 1.0);
}

TEST(FilesScreenRules, MatchRule)
{
    // A fixed time keeps the ages exact. The files are 100 days old, exactly 30 days, one second
    // short of 30 days, and 400 days.
    const int64_t now = 1'800'000'000;
    std::vector<StorageItem> files {
        test::storageFile("/d/Downloads/tool_1.0_amd64.DEB", 60'000'000, now - 100 * 86'400),
        test::storageFile("/d/Downloads/image.deb.zip", 60'000'000, now - 30 * 86'400),
        test::storageFile("/d/Downloads/Movies/clip.mkv", 50'000'000, now - 30 * 86'400 + 1),
        test::storageFile("/d/Downloads/small file.txt", 49'999'999, now - 400 * 86'400),
    };
    const auto catalog = FilesCatalog::of(files);
    auto names = [&](FilesFilter filter) {
        std::vector<std::string> out;
        for (const StorageItem* item : filteredFiles(catalog, filter, now))
            out.push_back(storageFileName(item->url));
        return out;
    };
    using Names = std::vector<std::string>;
    // The default filter has a minimum of 50 MB, counted as 50,000,000 bytes and inclusive:
    // clip.mkv has exactly that and stays, while the text file is one byte short and drops out.
    EXPECT_EQ(names({}), (Names { "tool_1.0_amd64.DEB", "image.deb.zip", "clip.mkv" }));
    EXPECT_EQ(names({ 0, 0, false, {} }).size(), 4u);
    // The installer test ignores case, so ".DEB" counts, and looks at the last extension, so
    // "image.deb.zip" doesn't.
    EXPECT_EQ(names({ 0, 0, true, {} }), (Names { "tool_1.0_amd64.DEB" }));
    // Exactly 30 days old is not "over 30 days".
    EXPECT_EQ(names({ 0, 30, false, {} }), (Names { "tool_1.0_amd64.DEB", "small file.txt" }));
    // The search also covers the folders in the path: "movies" finds the clip through its Movies
    // folder.
    EXPECT_EQ(names({ 0, 0, false, QStringLiteral("movies") }), (Names { "clip.mkv" }));
    // A single space is a real query. If it were trimmed to nothing, all four files would match.
    EXPECT_EQ(names({ 0, 0, false, QStringLiteral(" ") }), (Names { "small file.txt" }));
}

// A rescan is needed when the last scan could lack files that the present settings ask for:
// another folder, a lower minimum, or projects that weren't scanned. A higher minimum narrows the
// list already held, so 1000 MB after a 50 MB scan needs none. The scanned minimum is in bytes and
// the chosen one in MB.
TEST(FilesScreenRules, RescanWhenTheScanCouldHaveMissedFiles)
{
    const std::optional<std::string> downloads = std::string("/h/Downloads");
    struct Case {
        const char* name;
        std::optional<std::string> scanned;
        std::string root;
        uint64_t scannedMinimum;
        int minimumMB;
        bool scannedProjects, projects;
        bool expected;
    } cases[] = {
        { "never scanned", std::nullopt, "/h/Downloads", 0, 50, false, false, true },
        { "same settings", downloads, "/h/Downloads", 50'000'000, 50, false, false, false },
        { "lower minimum", downloads, "/h/Downloads", 50'000'000, 0, false, false, true },
        { "higher minimum", downloads, "/h/Downloads", 50'000'000, 1000, false, false, false },
        { "other folder", downloads, "/h/Videos", 50'000'000, 50, false, false, true },
        { "projects", downloads, "/h/Downloads", 50'000'000, 50, false, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filesNeedRescan(c.scanned, c.root, c.scannedMinimum, c.minimumMB, c.scannedProjects, c.projects),
            c.expected);
    }
    // The arguments are the total, the number shown and the page size: 450 - 200 leaves 250,
    // capped at 200, and 450 - 400 leaves 50. With more shown than exist, the result is 0 and not
    // a wrapped unsigned number.
    EXPECT_EQ(filesShowMoreCount(450, 200, 200), 200u);
    EXPECT_EQ(filesShowMoreCount(450, 400, 200), 50u);
    EXPECT_EQ(filesShowMoreCount(450, 600, 200), 0u);
}

TEST(CleanupScreenRules, SelectAllSkipsBlockedItemsAndClearsInside)
{
    StorageItem a = test::storageFolder("/h/.cache/a", StorageKind::cache, { { "sub/", 0 }, { "sub/x", 10 } });
    StorageItem b = test::storageFolder("/h/.cache/b", StorageKind::cache);
    StorageItem blocked = test::storageFolder("/h/.cache/blocked", StorageKind::cache);
    blocked.blockedReason = "App ownership isn't confirmed. Inspect this item in Files.";
    StorageItem log = test::storageFolder("/h/.local/state/app/log", StorageKind::logs);
    const std::vector<StorageItem> visible { a, b, blocked, log };

    // Three ticks to tell apart: one inside a, one in another category, and one whose path merely
    // begins with the same letters as a.
    std::set<std::string> selected { "/h/.cache/a/sub", "/h/.local/state/app/log", "/h/.cache/ab" };
    const auto caches = cleanupMatching(visible, StorageKind::cache, {});
    EXPECT_FALSE(cleanupAllSelected(caches, selected));
    cleanupSelectAll(selected, caches, true);
    // The blocked item isn't ticked and doesn't count against "all selected".
    EXPECT_TRUE(cleanupAllSelected(caches, selected));
    EXPECT_FALSE(selected.count("/h/.cache/blocked"));
    // Ticking the parent keeps the tick already set inside it; clearing the parent removes both.
    EXPECT_TRUE(selected.count("/h/.cache/a/sub"));
    cleanupSelectAll(selected, caches, false);
    // A shared name prefix is not "inside"; another category's tick stays.
    EXPECT_EQ(selected, (std::set<std::string> { "/h/.local/state/app/log", "/h/.cache/ab" }));

    // Only blocked items: nothing to tick.
    EXPECT_FALSE(cleanupAllSelected({ blocked }, {}));
    EXPECT_EQ(cleanupTileNote({ a, blocked }).toStdString(), "2 items \u00b7 1 available to review");
    // The search ignores case and runs over the path, so it finds both /h/.cache/b and
    // /h/.cache/blocked.
    EXPECT_EQ(cleanupMatching(visible, StorageKind::cache, QStringLiteral("CACHE/B")).size(), 2u);
}

TEST(StorageOutlineRows, PagesFiftyAtATime)
{
    std::vector<std::pair<std::string, uint64_t>> entries;
    for (int i = 0; i < 120; ++i)
        entries.push_back({ "f" + std::to_string(1000 + i), uint64_t(10'000 - i) });
    StorageItem item = test::storageFolder("/h/.cache/big", StorageKind::cache, entries);
    std::vector<StorageOutlineGroup> groups(1);
    groups[0].items = { item };
    StorageOutlineState state;
    state.expanded.insert(item.url);
    // An expanded item without a tree ends in a placeholder row until its index is put into the
    // state.
    EXPECT_EQ(storageOutlineRows(groups, state).back().kind, StorageOutlineRow::Kind::building);
    state.trees[item.url] = std::make_shared<const StorageTreeIndex>(StorageTreeIndex::build(item));
    // Each triple is the limit, the entry rows shown and the size of the next page. At 50 rows, 70
    // entries remain but the row offers 50; at 100 it offers the last 20; at 150 all 120 fit and
    // the row is gone.
    for (auto [limit, rows, more] : { std::tuple { size_t(50), size_t(50), size_t(50) }, { 100, 100, 20 }, { 150, 120, 0 } }) {
        state.limits[item.url] = limit;
        const auto shown = storageOutlineRows(groups, state);
        const auto entryRows = std::count_if(shown.begin(), shown.end(),
            [](const StorageOutlineRow& r) { return r.kind == StorageOutlineRow::Kind::entry; });
        EXPECT_EQ(size_t(entryRows), rows);
        if (more) {
            EXPECT_EQ(shown.back().more, more);
        }
        else
            EXPECT_NE(shown.back().kind, StorageOutlineRow::Kind::showMore);
    }
}

TEST(StorageOutlineRows, ParentSelectionLinksAndDepth)
{
    // Adds a chain of 31 nested folders, d0 to d30, each with an entry of its own.
    std::string deep = "d0";
    std::vector<std::pair<std::string, uint64_t>> entries { { "sub/", 0 }, { "sub/a", 5 }, { "sub/link@", 0 } };
    for (int i = 1; i <= 31; ++i) {
        entries.push_back({ deep + "/", 0 });
        deep += "/d" + std::to_string(i);
    }
    StorageItem item = test::storageFolder("/h/.cache/app", StorageKind::cache, entries);
    const auto tree = StorageTreeIndex::build(item);
    const auto& sub = tree.children.at("/h/.cache/app/sub");
    // The search result is dereferenced unchecked, so ask only for names that exist under sub. The
    // link is called "link" there, as the fixture strips the "@".
    auto entry = [&](const std::string& name) {
        return *std::find_if(sub.begin(), sub.end(), [&](const auto& e) { return storageFileName(e.url) == name; });
    };
    const std::string list = "/h/.cache/app/sub";
    // With the listing folder itself ticked, the entry shows as ticked but locked: it goes with
    // its parent and can't be taken out alone.
    auto a = storageEntryCheck(item, entry("a"), list, { "/h/.cache/app/sub" }, false, false);
    EXPECT_TRUE(a.on);
    EXPECT_FALSE(a.enabled);
    a = storageEntryCheck(item, entry("a"), list, {}, false, false);
    EXPECT_TRUE(a.enabled);
    EXPECT_FALSE(storageEntryCheck(item, entry("link"), list, {}, false, false).enabled);
    EXPECT_FALSE(storageEntryCheck(item, entry("a"), list, {}, false, true).shown);
    // Entries inside an application get no box at all, although the same entry in a cache folder
    // has one.
    StorageItem app = item;
    app.kind = StorageKind::application;
    EXPECT_FALSE(storageEntryCheck(app, entry("a"), list, {}, false, false).shown);

    // Every folder of the chain is open: lists stop at depth 30.
    std::vector<StorageOutlineGroup> groups(1);
    groups[0].items = { item };
    StorageOutlineState state;
    state.expanded.insert(item.url);
    state.trees[item.url] = std::make_shared<const StorageTreeIndex>(tree);
    std::string open = item.url + "/d0";
    for (int i = 1; i <= 31; ++i) {
        state.open.insert(open);
        open += "/d" + std::to_string(i);
    }
    // Comparing for equality also catches lists that stop before the limit.
    int deepest = 0;
    for (const auto& row : storageOutlineRows(groups, state))
        deepest = std::max(deepest, row.depth);
    EXPECT_EQ(deepest, OutlineMaxDepth);

    // Incomplete with no bytes means the size is unknown, and such a root can't be ticked. Once
    // some bytes are measured, the size is shown as a lower bound.
    StorageItem partial = test::storageFile("/h/.cache/p", 0);
    partial.complete = false;
    EXPECT_EQ(storageRootSizeText(partial), "Unavailable");
    EXPECT_FALSE(storageRootCheck(partial, {}, false).enabled);
    partial.bytes = 1'000;
    EXPECT_EQ(storageRootSizeText(partial), "\u2265 1 KB");
}
