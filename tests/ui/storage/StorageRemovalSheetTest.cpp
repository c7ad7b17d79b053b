/*
 * Checks the removal sheet from its wording to the files it removes. Text tests call
 * RemovalSheetTexts directly, while the sheet tests confirm, stop or close and then look at the
 * stage, the countdown and what the recording model was told to remove. Permanent deletion counts
 * down first, driven by hand-fired ticks or by the real timer, and a removal that has finished
 * hides the sheet and calls its completion callback. One test lets a removal reach a Trash folder
 * on disk, and the row tests cover folder trees, long names and control characters.
 */
#include "ui/storage/StorageRemovalSheet.h"

#include "storage/ItemMeasurement.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/LineText.h"
#include "ui/kit/TextScale.h"
#include "ui/storage/RemovalSheetTexts.h"
#include "ui/storage/StorageRemovalFixture.h"
#include "ui/storage/StorageRemovalReviewRow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <filesystem>
#include <fstream>

using namespace tarnel;
using namespace tarnel::test;

namespace {

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return { std::istreambuf_iterator<char>(in), {} };
}

// Owns what a sheet needs for a test. The sheet is declared last, so it is destroyed before the
// model and the counter it refers to.
struct Sheet {
    RecordingStorage world;
    std::shared_ptr<FakeTicks> ticks = std::make_shared<FakeTicks>();
    int completed = 0;
    std::unique_ptr<StorageRemovalSheet> sheet;

    explicit Sheet(StorageRemovalRequest request)
    {
        // The ticker shares its state with ticks, so a test can fire seconds here while the sheet
        // owns the ticker itself.
        sheet = std::make_unique<StorageRemovalSheet>(std::move(request), *world.storage, [this] { ++completed; },
            nullptr, std::make_unique<FakeTicker>(ticks));
        sheet->show();
    }
    // Looks at both lists, so a test that expects nothing to go also notices an item sent the
    // wrong way.
    bool removedAnything() const { return !world.deleted.empty() || !world.trashed.empty(); }
};

} // namespace

TEST(RemovalSheetTexts, ConfirmTitlesFollowSyncAndPermanence)
{
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> services; // per item
        bool permanently;
        const char* title;
    };
    // The title depends on the distinct services across the items. A single one is named even
    // beside a local item, two become "Everywhere" even when one item carries both, and "Now" is
    // added for permanent deletion of synced items.
    const Case cases[] = {
        { "local", { {}, {} }, false, "Move to Trash" },
        { "local now", { {} }, true, "Delete Permanently" },
        { "one service", { { "Dropbox" }, {} }, false, "Delete from Dropbox Everywhere" },
        { "one service now", { { "Dropbox" } }, true, "Delete from Dropbox Everywhere Now" },
        { "two services", { { "Dropbox" }, { "Google Drive" } }, false, "Delete Everywhere" },
        { "two services now", { { "Google Drive", "Dropbox" } }, true, "Delete Everywhere Now" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<StorageItem> items;
        for (size_t i = 0; i < c.services.size(); ++i)
            items.push_back(fileItem("/home/me/f" + std::to_string(i), 10, c.services[i]));
        EXPECT_EQ(RemovalSheetTexts::confirmTitle(requestOf(items), c.permanently), c.title);
    }
}

TEST(RemovalSheetTexts, TheWordsSayWhatHappensToTheFiles)
{
    const auto local = requestOf({ fileItem("/home/me/a", 1500), fileItem("/home/me/b", 1) });
    // The sizes are added before formatting: 1500 + 1 = 1501 bytes shows as 2 KB, while 999 stays
    // in bytes.
    EXPECT_EQ(RemovalSheetTexts::summary(local), "2 items \u00b7 2 KB");
    EXPECT_EQ(RemovalSheetTexts::summary(requestOf({ fileItem("/home/me/a", 999) })), "1 item \u00b7 999 bytes");
    EXPECT_NE(RemovalSheetTexts::explanation(local, false).find("will move to Trash"), std::string::npos);
    // Deleting now must never promise the Trash.
    const std::string now = RemovalSheetTexts::explanation(local, true);
    EXPECT_EQ(now.find("will move to Trash"), std::string::npos) << now;
    EXPECT_NE(now.find("can't be restored"), std::string::npos) << now;

    // Two of the three items are synced, so the cloud message below counts 2 and leaves the local
    // one out.
    auto synced = requestOf({ fileItem("/a", 1, { "Dropbox" }), fileItem("/b", 1, { "Google Drive" }), fileItem("/c", 1) });
    EXPECT_EQ(RemovalSheetTexts::cloudHeadline(synced), "THIS DELETES FROM DROPBOX AND GOOGLE DRIVE ON EVERY DEVICE");
    EXPECT_EQ(RemovalSheetTexts::cloudMessage(synced, false).rfind("2 selected items are synced with Dropbox and Google "
                                                                   "Drive. Moving them to Trash here removes them", 0),
        0u);
    // Permanent deletion skips the Trash, so the word may not appear anywhere in the warning.
    EXPECT_EQ(RemovalSheetTexts::cloudMessage(synced, true).find("Trash"), std::string::npos);
    const auto bullets = RemovalSheetTexts::cloudBullets(synced, false);
    ASSERT_EQ(bullets.size(), 3u);
    EXPECT_EQ(bullets[2], "\u2022 Dropbox and Google Drive keep deleted files only for as long as their own trash or "
                          "version history allows. Recovery is not guaranteed.");
    EXPECT_EQ(RemovalSheetTexts::cloudAcknowledgement(synced),
        "I understand this removes these items from Dropbox and Google Drive on all my devices");

    auto one = requestOf({ fileItem("/a", 1, { "Nextcloud" }) });
    EXPECT_EQ(RemovalSheetTexts::cloudMessage(one, false).rfind("1 selected item is synced with Nextcloud. Moving it", 0), 0u);

    auto cloud = requestOf({ fileItem("/.tarnel-cloud/dropbox/acc/x", 1) });
    // The item now refers to a file at the cloud service itself, so the explanation speaks of the
    // cloud's trash and not the local one.
    cloud.items[0].cloudRemote = CloudRemoteRef { "dropbox", "acc", "id" };
    EXPECT_EQ(RemovalSheetTexts::explanation(cloud, false),
        "These items will move to the cloud's trash, where they can be restored for a while.");

    StorageItem folder = fileItem("/home/me/f", 1);
    folder.explorerFolder = true;
    EXPECT_EQ(RemovalSheetTexts::wholeFolderLine(folder), "Whole folder \u00b7 0 items inside \u00b7 includes hidden files");
    // The number of items inside follows the descendants map, so one added path raises it from 0
    // to 1.
    folder.descendants["/home/me/f/x"] = {};
    EXPECT_EQ(RemovalSheetTexts::wholeFolderLine(folder), "Whole folder \u00b7 1 items inside \u00b7 includes hidden files");
    // The services keep the order given on the item; sorting them would put Dropbox first.
    EXPECT_EQ(RemovalSheetTexts::syncWarning(fileItem("/a", 1, { "Nextcloud", "Dropbox" })),
        "In Nextcloud and Dropbox \u00b7 deleted on all your devices");
}

TEST(StorageRemovalSheet, StopAndAQuickConfirmAgainRunOneCountdownFromFive)
{
    // The second countdown must not inherit seconds from the first. Two ticks take the count from
    // 5 to 3, Stop ends it, the new confirm starts again at 5, four ticks leave 1, and the fifth
    // starts the deletion.
    Sheet s(requestOf({ fileItem("/home/me/big.iso", 4000000000) }));
    s.sheet->permanentBox()->setChecked(true);
    EXPECT_EQ(s.sheet->confirmButton()->text(), "Delete Permanently");
    s.sheet->confirmButton()->click();
    EXPECT_EQ(s.sheet->stage(), StorageRemovalSheet::Stage::counting);
    EXPECT_EQ(s.sheet->statusText(), "Deleting permanently in 5\u2026");
    EXPECT_EQ(s.sheet->cancelButton()->text(), "Stop");
    // The choices are locked while the count runs, so what was confirmed cannot change underneath
    // it. Stop is the way back.
    EXPECT_FALSE(s.sheet->confirmButton()->isEnabled());
    EXPECT_FALSE(s.sheet->permanentBox()->isEnabled());
    s.ticks->fire();
    s.ticks->fire();
    EXPECT_EQ(s.sheet->countdown(), 3);
    // Stop, then confirm again within the same second.
    s.sheet->cancelButton()->click();
    EXPECT_EQ(s.sheet->stage(), StorageRemovalSheet::Stage::reviewing);
    // Stopping drops the tick callback, so the old count has nothing left to run on.
    EXPECT_FALSE(s.ticks->active());
    EXPECT_EQ(s.sheet->cancelButton()->text(), "Cancel");
    s.sheet->confirmButton()->click();
    EXPECT_EQ(s.sheet->countdown(), 5);
    for (int i = 0; i < 4; ++i)
        s.ticks->fire();
    EXPECT_EQ(s.sheet->countdown(), 1);
    // Gives work queued by mistake a chance to run before the lists are checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(s.removedAnything()) << "four seconds after the new confirm nothing may go";
    s.ticks->fire();
    EXPECT_EQ(s.sheet->stage(), StorageRemovalSheet::Stage::working);
    EXPECT_EQ(s.sheet->statusText(), "Checking and deleting files\u2026");
    // The sheet hides itself when the removal is done, so hiding serves as the signal that the
    // results can be read.
    ASSERT_TRUE(spinUntil([&] { return s.sheet->isHidden(); }));
    EXPECT_EQ(s.world.deleted, std::vector<std::string> { "/home/me/big.iso" });
    EXPECT_TRUE(s.world.trashed.empty());
    EXPECT_EQ(s.completed, 1);
}

TEST(StorageRemovalSheet, ClosingDuringTheCountRemovesNothing)
{
    {
        // The window's close (and Escape) stop the count; the sheet stays for a decision.
        Sheet s(requestOf({ fileItem("/home/me/a", 10) }));
        s.sheet->setPermanently(true);
        s.sheet->confirm();
        s.ticks->fire();
        s.sheet->close();
        EXPECT_TRUE(s.sheet->isVisible());
        EXPECT_EQ(s.sheet->stage(), StorageRemovalSheet::Stage::reviewing);
        // Six ticks are more than the five a full count needs. A countdown still alive after the
        // close would have reached its end here.
        for (int i = 0; i < 6; ++i)
            s.ticks->fire();
        QCoreApplication::processEvents();
        EXPECT_FALSE(s.removedAnything());
        s.sheet->close(); // not counting: Cancel closes
        EXPECT_FALSE(s.sheet->isVisible());
        // The completion callback belongs to a finished removal, so dismissing the sheet must
        // leave this at zero.
        EXPECT_EQ(s.completed, 0);
    }
    {
        // A sheet torn down mid-count takes its ticker with it.
        Sheet s(requestOf({ fileItem("/home/me/a", 10) }));
        s.sheet->setPermanently(true);
        s.sheet->confirm();
        s.ticks->fire();
        // Destroying the sheet destroys its FakeTicker, which clears the shared callback. The test
        // still holds the shared state, so the ticks fired below do nothing and reach no deleted
        // sheet.
        s.sheet.reset();
        for (int i = 0; i < 6; ++i)
            s.ticks->fire();
        QCoreApplication::processEvents();
        EXPECT_FALSE(s.removedAnything());
    }
}

TEST(StorageRemovalSheet, SyncedItemsNeedTheAcknowledgementAndATallerSheet)
{
    // The scale is shared by the whole process. It is set just for building this sheet and put
    // back at once, so the plain sheet below gets its normal size.
    TextScale::shared().setValue(1.25);
    Sheet s(requestOf({ fileItem("/home/me/a", 1, { "Dropbox" }), fileItem("/home/me/b", 1, { "Google Drive" }),
        fileItem("/home/me/c", 1) }));
    TextScale::shared().setValue(1.0);
    // The width is the plain 650 times 1.25, which is 812.5 and rounds to 813. The plain height of
    // 460 would give 575, so 900 shows that a synced request gets a taller sheet and not just a
    // scaled one.
    EXPECT_EQ(s.sheet->size(), QSize(813, 900));
    EXPECT_TRUE(s.sheet->showsCloudWarning());
    EXPECT_EQ(s.sheet->confirmButton()->text(), "Delete Everywhere");
    // Synced items disappear from other devices as well, so confirming stays blocked until the box
    // is ticked.
    EXPECT_FALSE(s.sheet->confirmButton()->isEnabled());
    s.sheet->cloudBox()->setChecked(true);
    EXPECT_TRUE(s.sheet->confirmButton()->isEnabled());
    s.sheet->confirmButton()->click();
    // No tick is fired here: moving to the Trash starts without a countdown.
    ASSERT_TRUE(spinUntil([&] { return s.sheet->isHidden(); }));
    // The local item goes along with the two synced ones, since the request is handled as a whole.
    EXPECT_EQ(s.world.trashed.size(), 3u);
    EXPECT_EQ(s.completed, 1);

    // Cancel never calls back; a plain request keeps the short sheet.
    Sheet plain(requestOf({ fileItem("/home/me/d", 1) }));
    EXPECT_EQ(plain.sheet->size(), QSize(650, 460));
    EXPECT_FALSE(plain.sheet->showsCloudWarning());
    plain.sheet->cancelButton()->click();
    EXPECT_FALSE(plain.sheet->isVisible());
    EXPECT_EQ(plain.completed, 0);
}

TEST(StorageRemovalSheet, ARemovalThroughTheSheetLandsInARealTrashAndTheHistory)
{
    TempDir temp;
    const auto home = temp / "home";
    const auto data = temp / "data";
    std::filesystem::create_directories(home / "Downloads");
    std::filesystem::create_directories(data);
    // Both variables are saved and pointed into the temporary directory, so the removal lands in
    // data/Trash and not in the Trash of whoever runs the test.
    const QByteArray oldHome = qgetenv("HOME"), oldData = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", QByteArray::fromStdString(home.string()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.string()));
    // A name that is not UTF-8: the bytes removed are the bytes shown.
    const std::string name = "report \xff\xfe.log";
    const std::string path = (home / "Downloads").string() + "/" + name;
    { std::ofstream(path) << "twelve bytes"; }
    {
        // Passing false leaves the recording callbacks out. The inner block destroys the model and
        // the sheet before the environment is put back.
        RecordingStorage world(false);
        // The real removal gets an item measured from the file on disk, where the recording tests
        // make do with the invented size and mode from fileItem.
        StorageItem item = measureStorageItem(path, StorageKind::file, (home / "Downloads").string(), std::nullopt);
        int completed = 0;
        StorageRemovalSheet sheet(requestOf({ item }, "Move selected files to Trash"), *world.storage, [&] { ++completed; });
        sheet.show();
        ASSERT_EQ(sheet.rows().size(), 1u);
        EXPECT_EQ(sheet.rows()[0]->item().url, path);
        sheet.confirmButton()->click();
        ASSERT_TRUE(spinUntil([&] { return sheet.isHidden(); }));
        EXPECT_EQ(completed, 1);
        EXPECT_FALSE(std::filesystem::exists(path));
        ASSERT_EQ(world.storage->removalRecords().size(), 1u);
        const auto& record = world.storage->removalRecords().front();
        EXPECT_EQ(record.originalPath, path);
        // The file keeps its raw bytes as its name in the Trash, including the two that are not
        // UTF-8.
        EXPECT_EQ(record.trashPath, (data / "Trash" / "files").string() + "/" + name);
        EXPECT_EQ(readFile(record.trashPath), "twelve bytes");
        const std::string info = readFile((data / "Trash" / "info").string() + "/" + name + ".trashinfo");
        EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
        // The Trash info file stores the path percent-encoded: the space becomes %20 and the raw
        // bytes become %FF and %FE, while the slashes stay as they are.
        EXPECT_NE(info.find("Path=" + (home / "Downloads").string() + "/report%20%FF%FE.log"), std::string::npos) << info;
        EXPECT_NE(info.find("DeletionDate="), std::string::npos);
    }
    qputenv("HOME", oldHome);
    // An unset XDG_DATA_HOME reads back as empty, so it is unset again instead of being left as an
    // empty string.
    if (oldData.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
}

TEST(StorageRemovalReviewRow, AFolderBuildsItsTreeOnceAndKeepsIt)
{
    StorageItem folder = fileItem("/home/me/Old", 300);
    folder.stamp.mode = 040755;
    folder.explorerFolder = true;
    StorageStamp file;
    file.mode = 0100644;
    file.size = 100;
    StorageStamp dir;
    dir.mode = 040755;
    // Descendants are a flat map from full path to stamp. The row has to work out from the paths
    // that b lies inside sub.
    folder.descendants = { { "/home/me/Old/a", file }, { "/home/me/Old/sub", dir }, { "/home/me/Old/sub/b", file } };
    StorageRemovalReviewRow row(folder);
    EXPECT_EQ(row.symbol(), "folder.fill");
    row.setExpanded(true);
    row.setExpanded(false); // closed before the build ends: the tree is still kept
    // The tree is built after setExpanded returns, so the test turns the event loop until it is
    // there.
    ASSERT_TRUE(spinUntil([&] { return row.hasTree(); }));
    row.setExpanded(true);
    // Opening the row a second time shows the kept tree; a rebuild would make this 2.
    EXPECT_EQ(row.treeBuilds(), 1);

    StorageRemovalReviewRow file2(fileItem("/home/me/a.txt", 3));
    EXPECT_EQ(file2.symbol(), "doc.fill");
    file2.setExpanded(true);
    EXPECT_FALSE(file2.expanded()); // a file has no contents to review
}

// The title says what the button does: files meant for the Trash are deleted at once once the
// box is ticked; titles that name no Trash stay as they are.
TEST(StorageRemovalSheet, TheTitleFollowsDeleteImmediately)
{
    Sheet s(requestOf({ fileItem("/home/me/a.iso", 10) }, "Move selected files to Trash"));
    EXPECT_EQ(s.sheet->titleText(), "Move selected files to Trash");
    s.sheet->permanentBox()->setChecked(true);
    EXPECT_EQ(s.sheet->titleText(), "Delete selected files permanently");
    EXPECT_EQ(s.sheet->confirmButton()->text(), "Delete Permanently");
    s.sheet->permanentBox()->setChecked(false);
    EXPECT_EQ(s.sheet->titleText(), "Move selected files to Trash");
    // These titles come back unchanged even with permanent deletion on. The last one mentions the
    // Trash, so the word alone does not trigger the rewrite.
    for (const char* kept : { "Review cleanup files", "Selected files", "Move to Trash" })
        EXPECT_EQ(RemovalSheetTexts::title(requestOf({ fileItem("/a", 1) }, kept), true), kept);
}

// A name far wider than the sheet is cut in its middle: the list never scrolls sideways and
// the size beside the name stays in view.
TEST(StorageRemovalSheet, ALongNameLeavesTheSizeInView)
{
    // One with places to wrap, and one with none.
    const std::string names[] = { "ubuntu-24.04-desktop-amd64-image-with-a-name-much-longer-than-the-sheet-is-wide-"
                                  "and-then-some-more-of-it.iso",
        std::string(250, 'L') };
    for (const std::string& name : names) {
        Sheet s(requestOf({ fileItem("/home/me/Downloads/" + name, 629'000'000) }, "Move selected files to Trash"));
        // Lets pending layout work finish, since the positions measured below mean nothing before
        // it.
        QApplication::processEvents();
        auto* scroll = s.sheet->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        // A scroll bar whose maximum is 0 has nowhere to go, so the content is no wider than the
        // view.
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << name;
        auto* row = s.sheet->findChild<StorageRemovalReviewRow*>();
        ASSERT_TRUE(row);
        // The point at x = width is the row's right edge. Mapped into the viewport, it may touch
        // the right border but not pass it.
        EXPECT_LE(row->mapTo(scroll->viewport(), QPoint(row->width(), 0)).x(), scroll->viewport()->width());
        // findChild returns the first LineText in the row, and the test relies on that being the
        // size. A LineText added ahead of it would be measured instead.
        auto* size = row->findChild<LineText*>();
        ASSERT_TRUE(size);
        EXPECT_LE(size->mapTo(scroll->viewport(), QPoint(size->width(), 0)).x(), scroll->viewport()->width());
    }
}

// A line break in a name would show it as two lines, one of them passing for another item.
TEST(StorageRemovalReviewRow, ControlsInANameShowAsReplacements)
{
    StorageRemovalReviewRow row(fileItem("/home/me/new\nline.txt", 3));
    int shown = 0;
    for (const auto* label : row.findChildren<KitLabel*>()) {
        EXPECT_FALSE(label->text().contains(QChar('\n'))) << label->text().toStdString();
        // The line break becomes the single character U+FFFD, so the name stays on one line and
        // the change remains visible.
        shown += label->text().contains(QStringLiteral("new\uFFFDline.txt")) ? 1 : 0;
    }
    EXPECT_EQ(shown, 2) << "the name and the path";
}

// Stop with the real one-second timer, at the first tick and at the last one before the count
// ends: every item stays, and the count never goes on by itself.
TEST(StorageRemovalSheet, StopAtTheFirstOrLastTickOfTheRealTimerKeepsEverything)
{
    // These are values of the count, not numbers of ticks. Starting from 5, the first tick leaves
    // 4, and 1 is the last value before deletion starts.
    for (int stopAt : { RemovalCountdown::Seconds - 1, 1 }) {
        SCOPED_TRACE(stopAt);
        RecordingStorage world;
        StorageRemovalSheet sheet(requestOf({ fileItem("/home/me/a", 10), fileItem("/home/me/b", 20) }), *world.storage,
            [] {}, nullptr, CountdownTicker::timer());
        sheet.show();
        sheet.setPermanently(true);
        sheet.confirm();
        // The loop looks at the count every few milliseconds and each value lasts about a second,
        // so the wanted one is not skipped.
        ASSERT_TRUE(spinUntil([&] { return sheet.countdown() == stopAt; }));
        sheet.cancelButton()->click();
        EXPECT_EQ(sheet.stage(), StorageRemovalSheet::Stage::reviewing);
        // Longer than the rest of the count would have taken, with the loop turning.
        QElapsedTimer waited;
        waited.start();
        // Stopped at 4, the wait is 5500 ms; stopped at 1, it is 2500 ms. Either is at least a
        // second longer than the count had left, so a timer still running would have started the
        // deletion by then.
        while (waited.elapsed() < (stopAt + 1) * 1000 + 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(sheet.stage(), StorageRemovalSheet::Stage::reviewing);
        EXPECT_FALSE(sheet.countdown());
        EXPECT_TRUE(world.deleted.empty());
        EXPECT_TRUE(world.trashed.empty());
    }
}
