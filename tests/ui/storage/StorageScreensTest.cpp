/*
 * Drives the storage widgets over a StorageModel fed by the fixture, and reads back their tiles,
 * rows, ticks and pages. Actions go through the views' own methods, button clicks or emitted
 * signals; the model's answers come back through the event loop, so a test must let events run
 * before it checks them. In each test the model is declared before the view that refers to it, so
 * that the view is destroyed first. Two tests compare rendered pixels instead of state.
 */
#include "ui/storage/CleanupStorageView.h"
#include "storage/CategoryScans.h"
#include "ui/storage/DiskNavigation.h"
#include "ui/storage/DiskView.h"
#include "ui/storage/FilesStorageView.h"
#include "ui/storage/StorageFileIcons.h"
#include "ui/storage/StorageFileList.h"
#include "ui/storage/StorageOutline.h"
#include "ui/storage/StorageSeams.h"
#include "ui/storage/StorageSelectionFooter.h"
#include "ui/storage/StorageSummary.h"

#include "StorageScreenFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QWheelEvent>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace tarnel;

namespace {

// Delivers pending events but doesn't wait for a scan; the model fixture's own settle does that.
void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

std::vector<StorageItem> manyFiles(int count)
{
    std::vector<StorageItem> files;
    // Each file is one byte smaller than the one before and the numbers have equal width, so order
    // by size and order by name agree. All sizes stay far above the 50 MB default.
    for (int i = 0; i < count; ++i)
        files.push_back(test::storageFile("/home/ada/Downloads/f" + std::to_string(100000 + i) + ".iso",
            uint64_t(900'000'000 - i)));
    return files;
}

} // namespace

TEST(FilesStorageView, PagesTwoHundredRowsAndStartsOverAfterAScan)
{
    test::StorageScreenModel m;
    FilesStorageView view(*m.storage);
    // Before the first scan the total is a dash, since it isn't known yet, while a count of zero
    // can be stated.
    EXPECT_EQ(view.tile(0)->value().toStdString(), "\u2014");
    EXPECT_EQ(view.tile(2)->value().toStdString(), "0");
    EXPECT_EQ(view.tile(3)->note().toStdString(), "0 files to review");
    EXPECT_FALSE(view.rescanNotice()->isVisibleTo(&view));

    ASSERT_TRUE(m.finishFiles(manyFiles(450)));
    EXPECT_EQ(view.list()->items().size(), 200u);
    EXPECT_EQ(view.showMoreButton()->text().toStdString(), "Show 200 More Files");
    view.showMore();
    EXPECT_EQ(view.list()->items().size(), 400u);
    EXPECT_EQ(view.showMoreButton()->text().toStdString(), "Show 50 More Files");
    view.showMore();
    EXPECT_EQ(view.list()->items().size(), 450u);
    EXPECT_FALSE(view.showMoreButton()->isVisibleTo(&view));
    // The tile counts every file found, not the rows paged in.
    EXPECT_EQ(view.tile(0)->value().toStdString(), "450");

    // The same 450 files come back from the second scan, yet the list returns to its first page
    // and the tick is dropped: a new scan resets both, whether or not the files changed.
    view.setTicked("/home/ada/Downloads/f100000.iso", true);
    ASSERT_TRUE(m.finishFiles(manyFiles(450)));
    EXPECT_EQ(view.list()->items().size(), 200u);
    EXPECT_TRUE(view.selected().empty());
}

TEST(FilesStorageView, RescanNoticeFollowsTheChosenMinimum)
{
    test::StorageScreenModel m;
    FilesStorageView view(*m.storage);
    ASSERT_TRUE(m.finishFiles({ test::storageFile("/home/ada/Downloads/a.iso", 80'000'000) }));
    EXPECT_FALSE(view.needsRescan());
    // The scan ran with a minimum of 50 MB, so smaller files could be lacking from its result.
    view.setMinimumMB(0);
    EXPECT_TRUE(view.rescanNotice()->isVisibleTo(&view));
    // The result already covers this narrower filter. The 80 MB file is hidden, and the page for
    // no matches appears instead of the notice.
    view.setMinimumMB(1000);
    EXPECT_FALSE(view.needsRescan());
    EXPECT_EQ(view.bodyPage(), 1); // "No matching files"
    // Back to the scanned minimum first, so that the notice below can come from the projects
    // setting alone.
    view.setMinimumMB(50);
    m.storage->setIncludeProjects(true);
    settle();
    EXPECT_TRUE(view.rescanNotice()->isVisibleTo(&view));
}

TEST(FilesStorageView, AWheelPassingOverThePickersChangesNoFilter)
{
    test::StorageScreenModel m;
    FilesStorageView view(*m.storage);
    ASSERT_TRUE(m.finishFiles({ test::storageFile("/home/ada/Downloads/a.iso", 80'000'000) }));
    const auto pickers = view.findChildren<QComboBox*>();
    ASSERT_EQ(pickers.size(), 2);
    // Turned down over each picker that the pointer was not moved onto, as when the page
    // scrolls it under a resting pointer (each has a choice below its current one).
    for (QComboBox* picker : pickers) {
        const int index = picker->currentIndex();
        // On its last choice a picker would ignore a downward turn anyway, and the check would
        // prove nothing.
        ASSERT_LT(index, picker->count() - 1);
        const QPointF at = QRectF(picker->rect()).center();
        // An angle of -120 is one notch down, enough to move an ordinary combo box to its next
        // choice.
        QWheelEvent wheel(at, QPointF(picker->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(picker, &wheel);
        EXPECT_EQ(picker->currentIndex(), index);
    }
    EXPECT_EQ(view.filter().minimumMB, 50);
    EXPECT_EQ(view.filter().ageDays, 0);
    EXPECT_EQ(view.list()->items().size(), 1u);
}

TEST(FilesStorageView, HiddenTicksLeaveTheReviewAndIgnoredRowsLeaveTheList)
{
    test::StorageScreenModel m;
    FilesStorageView view(*m.storage);
    ASSERT_TRUE(m.finishFiles({ test::storageFile("/home/ada/Downloads/tool.deb", 90'000'000),
        test::storageFile("/home/ada/Downloads/movie.mkv", 80'000'000) }));
    view.setTicked("/home/ada/Downloads/movie.mkv", true);
    EXPECT_EQ(view.tile(3)->note().toStdString(), "1 files to review");
    // The ticked movie isn't an installer, so this filter hides it. It leaves the files under
    // review and the button is disabled, but the tick itself is kept and returns with the row.
    view.setInstallersOnly(true);
    EXPECT_TRUE(view.selectedFiles().empty());
    EXPECT_FALSE(view.footer()->button()->isEnabled());
    EXPECT_EQ(view.tile(2)->value().toStdString(), "1");
    view.setInstallersOnly(false);
    EXPECT_EQ(view.selectedFiles().size(), 1u);
    EXPECT_TRUE(view.list()->rowChecked(1));

    // The click puts a removal request into the model and removes nothing by itself; the request
    // is cleared again before the next step.
    view.footer()->button()->click();
    ASSERT_TRUE(m.storage->removalRequest());
    EXPECT_EQ(m.storage->removalRequest()->title, "Move selected files to Trash");
    m.storage->setRemovalRequest(std::nullopt);

    // Ignoring a file takes away its tick along with its row, unlike a filter, which hides the row
    // and keeps the tick.
    emit view.list()->ignoreRequested(QByteArray("/home/ada/Downloads/movie.mkv"));
    settle();
    EXPECT_EQ(view.list()->items().size(), 1u);
    EXPECT_TRUE(view.selected().empty());
}

TEST(CleanupStorageView, CategoriesSelectAllAndANewScanStartsOver)
{
    test::StorageScreenModel m;
    CleanupStorageView view(*m.storage);
    EXPECT_EQ(view.bodyPage(), 0);
    EXPECT_EQ(view.tile(0)->value().toStdString(), "\u2014");
    EXPECT_EQ(view.tile(0)->note().toStdString(), "0 items \u00b7 0 available to review");

    // Holds 5,000 bytes and is a cache like the app folder; the reason alone keeps it from being
    // ticked.
    StorageItem blocked = test::storageFolder("/home/ada/.cache/unknown", StorageKind::cache, { { "x", 5'000 } });
    blocked.blockedReason = "App ownership isn't confirmed. Inspect this item in Files.";
    const std::vector<StorageItem> items { test::storageFolder("/home/ada/.cache/app", StorageKind::cache,
                                               { { "sub/", 0 }, { "sub/a", 3'000'000 } }),
        blocked, test::storageFolder("/home/ada/.local/state/app/logs", StorageKind::logs, { { "l", 2'000 } }) };
    ASSERT_TRUE(m.finishCleanup(items));
    EXPECT_EQ(view.bodyPage(), 2);
    // Caches and Logs have a section; Downloaded installers only its tile.
    EXPECT_EQ(view.outline()->groups().size(), 2u);
    EXPECT_EQ(view.tile(2)->value().toStdString(), "0 bytes");

    // A tick inside the app folder comes first, so that selecting all has a nested tick to absorb.
    view.setTicked("/home/ada/.cache/app/sub", true);
    view.setAllSelected(StorageKind::cache, true);
    EXPECT_TRUE(view.allSelected(StorageKind::cache));
    EXPECT_FALSE(view.selected().count("/home/ada/.cache/unknown"));
    // The folder and the tick inside it make one footer item, since the nested one goes with its
    // parent.
    EXPECT_EQ(view.footerItems().size(), 1u);
    view.setAllSelected(StorageKind::cache, false);
    EXPECT_TRUE(view.selected().empty());

    // Ticks hidden by the search stay in the footer.
    view.setTicked("/home/ada/.local/state/app/logs", true);
    view.setQuery(QStringLiteral("cache"));
    EXPECT_EQ(view.outline()->groups().size(), 1u);
    EXPECT_EQ(view.footerItems().size(), 1u);

    view.toggleCollapsed(StorageKind::cache);
    EXPECT_TRUE(view.outline()->groups()[0].collapsed);
    // The search still hides Logs, so the heading of the collapsed Caches group is the one row
    // left.
    EXPECT_EQ(view.outline()->rows().size(), 1u);

    // A new scan clears the ticks but keeps which groups are collapsed.
    ASSERT_TRUE(m.finishCleanup(items));
    EXPECT_TRUE(view.selected().empty());
    EXPECT_TRUE(view.collapsed().count(StorageKind::cache));
}

TEST(StorageOutline, BuildsTheTreeOffTheMainThreadAndKeepsIt)
{
    StorageOutline outline;
    outline.resize(700, 100);
    StorageItem item = test::storageFolder("/home/ada/.cache/app", StorageKind::cache,
        { { "sub/", 0 }, { "sub/a", 3'000 }, { "link@", 0 } });
    std::vector<StorageOutlineGroup> groups(1);
    groups[0].items = { item };
    outline.setGroups(groups);
    // Expanding starts the index build, and the placeholder row stands in until the result is
    // delivered. The loop below has to process events for that, and gives up after ten seconds.
    outline.activate(0);
    EXPECT_EQ(outline.rows().back().kind, StorageOutlineRow::Kind::building);
    QElapsedTimer timer;
    timer.start();
    while (outline.treeBuilding() && timer.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The rows are the root, sub and the link. The file in sub stays hidden because sub isn't
    // open, but its 3,000 bytes make up the folder's "3 KB".
    ASSERT_EQ(outline.rows().size(), 3u);
    EXPECT_EQ(outline.rowText(1).toStdString(), "sub, 3 KB");
    // Collapsing and expanding again shows the kept tree at once: the item did not change.
    outline.activate(0);
    outline.activate(0);
    EXPECT_FALSE(outline.treeBuilding());
    EXPECT_EQ(outline.rows().size(), 3u);
    // Ticking the root ticks and locks every row below it.
    outline.setSelected({ item.url });
    EXPECT_TRUE(outline.rowCheck(1).on);
    EXPECT_FALSE(outline.rowCheck(1).enabled);
}

TEST(DiskView, EntersSectionsScansOnceAndPresentsTheReview)
{
    test::StorageScreenModel m;
    int sheets = 0;
    // The factory is global and refers to a local counter, so it is reset at the end of the test.
    // A bare dialog takes the place of the sheet and counts how often one is made.
    setRemovalSheetFactory([&sheets](StorageModel&, const StorageRemovalRequest&, QWidget* parent) {
        ++sheets;
        return new QDialog(parent);
    });
    DiskView view(*m.storage, {});
    view.resize(1100, 800);
    view.show();
    settle();
    EXPECT_EQ(view.shownSection(), DiskSection::activity);
    EXPECT_FALSE(m.storage->scanning());

    // Set before the click, because entering the section starts the scan at once.
    m.next.files = { test::storageFile("/home/ada/Downloads/a.iso", 80'000'000) };
    view.navigation()->button(DiskSection::files)->click();
    EXPECT_EQ(m.storage->scanning(), DiskSection::files);
    ASSERT_TRUE(m.settle());
    auto files = qobject_cast<FilesStorageView*>(view.screen());
    ASSERT_TRUE(files);
    // Moves the filter off its default so that the return to this section can show whether it was
    // reset.
    files->setMinimumMB(0);

    view.navigation()->button(DiskSection::cleanup)->click();
    ASSERT_TRUE(m.settle());
    // The section already has a result, so coming back starts no scan. The view is fetched anew,
    // and its minimum is at the default of 50 again rather than the 0 set before.
    view.navigation()->button(DiskSection::files)->click();
    EXPECT_FALSE(m.storage->scanning());
    files = qobject_cast<FilesStorageView*>(view.screen());
    ASSERT_TRUE(files);
    EXPECT_EQ(files->filter().minimumMB, 50);

    files->setTicked("/home/ada/Downloads/a.iso", true);
    files->footer()->button()->click();
    settle();
    EXPECT_EQ(sheets, 1);
    ASSERT_TRUE(view.removalSheet());
    // Dismissing the sheet also has to clear the model's request; otherwise it would remain
    // pending with no sheet on screen.
    view.removalSheet()->reject();
    settle();
    EXPECT_FALSE(m.storage->removalRequest());
    EXPECT_FALSE(view.removalSheet());
    setRemovalSheetFactory({});
}

TEST(DiskView, ReselectingStartsAFirstScanThatWasCancelled)
{
    test::StorageScreenModel m;
    DiskView view(*m.storage, {});
    view.show();
    view.navigation()->button(DiskSection::cleanup)->click();
    EXPECT_EQ(m.storage->scanning(), DiskSection::cleanup);
    // The fixture's scanner returns its result despite the stop request, but a cancelled scan must
    // leave no cleanup date. Without a date the section counts as unscanned, so choosing it again
    // starts a scan; once a date exists, it doesn't.
    m.storage->cancelScan();
    ASSERT_TRUE(m.settle());
    EXPECT_FALSE(m.storage->cleanupDate());
    view.navigation()->button(DiskSection::cleanup)->click();
    EXPECT_EQ(m.storage->scanning(), DiskSection::cleanup);
    ASSERT_TRUE(m.settle());
    EXPECT_TRUE(m.storage->cleanupDate());
    view.navigation()->button(DiskSection::cleanup)->click();
    EXPECT_FALSE(m.storage->scanning());
}

// The Trash is its own item in its own group, shown for its size and never ticked; the
// installers' tile counts installers only.
TEST(CleanupStorageView, TheTrashIsAGroupOfItsOwn)
{
    test::StorageScreenModel m;
    CleanupStorageView view(*m.storage);
    // Has the same kind as the installer below, so the kind alone can't separate the two groups.
    StorageItem trash = test::storageFolder("/home/ada/.local/share/Trash", StorageKind::file, { { "files/", 0 }, { "files/old.iso", 94'000'000 } });
    trash.blockedReason = TrashNote;
    const StorageItem installer = test::storageFile("/home/ada/Downloads/tool.deb", 3'000'000, 1'700'000'000, StorageKind::file);
    ASSERT_TRUE(m.finishCleanup({ trash, installer }));
    ASSERT_EQ(view.outline()->groups().size(), 2u);
    EXPECT_EQ(view.outline()->groups()[0].title, QStringLiteral("Downloaded installers"));
    EXPECT_EQ(view.outline()->groups()[0].items.size(), 1u);
    EXPECT_EQ(view.outline()->groups()[1].title, QStringLiteral("Trash"));
    EXPECT_FALSE(view.outline()->groups()[1].checkEnabled);
    // The tile shows the installer's 3 MB; with the Trash's 94 MB included it would show 97 MB.
    EXPECT_EQ(view.tile(2)->value().toStdString(), "3 MB");
    EXPECT_EQ(std::string(TrashNote).find("from Files"), std::string::npos);
    // Collapsing the Trash's group hides its row only.
    const size_t rows = view.outline()->rows().size();
    emit view.outline()->groupCollapseToggled(1);
    EXPECT_TRUE(view.outline()->groups()[1].collapsed);
    EXPECT_EQ(view.outline()->rows().size(), rows - 1);
    // Selecting all by kind reaches the installer but not the Trash, although both have that kind.
    view.setAllSelected(StorageKind::file, true);
    EXPECT_EQ(view.selected(), std::set<std::string> { "/home/ada/Downloads/tool.deb" });
}

TEST(StorageFileList, ABoxThatCannotBeTickedLooksDisabled)
{
    // Two rows alike but for one whose ownership isn't confirmed: its box can't be ticked.
    std::vector<StorageItem> items { test::storageFile("/home/ada/.cache/a", 10, 1'700'000'000, StorageKind::cache),
        test::storageFile("/home/ada/.cache/b", 10, 1'700'000'000, StorageKind::cache) };
    // The one difference that may affect the box; size, date and kind are equal.
    items[1].blockedReason = "App ownership isn't confirmed. Inspect this item in Files.";
    StorageFileList list;
    list.resize(700, 200);
    list.setItems(items);
    list.show();
    settle();
    EXPECT_TRUE(list.rowCheckable(0));
    EXPECT_FALSE(list.rowCheckable(1));
    const QImage shot = list.viewport()->grab().toImage();
    // Cuts out the leftmost 36 pixels, where the box is, so that the differing names can't make
    // the images unequal.
    const auto boxOf = [&](int row) {
        const QRect rect = list.visualRect(list.model()->index(row, 0));
        return shot.copy(QRect(rect.left(), rect.top(), 36, rect.height()));
    };
    EXPECT_NE(boxOf(0), boxOf(1));
}

TEST(StorageFileList, AFolderWithoutAThemedIconIsDrawnAsAFolder)
{
    // Two rows alike but for the type: a leftover folder and a file of the same name.
    std::vector<StorageItem> items { test::storageFolder("/home/ada/.cache/notekeeper", StorageKind::cache),
        test::storageFile("/home/ada/.config/notekeeper", 0, 1'700'000'000, StorageKind::cache) };
    // With a themed folder icon the list's own drawing wouldn't be used, so there would be nothing
    // to test.
    if (QIcon::hasThemeIcon(QStringLiteral("inode-directory")) || QIcon::hasThemeIcon(QStringLiteral("folder")))
        GTEST_SKIP() << "the icon theme draws the folder";
    bool looked = false;
    // Connected before the list gets its items, so that the signal can't come before anyone
    // listens.
    QObject::connect(&StorageFileIcons::shared(), &StorageFileIcons::iconsChanged, [&] { looked = true; });
    StorageFileList list;
    list.resize(700, 200);
    list.setItems(items);
    list.show();
    // The file icons are looked up off the main thread; both come back without a themed icon.
    QElapsedTimer waited;
    waited.start();
    while (!looked && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(looked);
    // The lookup has finished, but the rows still have to be updated before the picture is taken.
    settle();
    const QImage shot = list.viewport()->grab().toImage();
    const QRect first = list.visualRect(list.model()->index(0, 0));
    const QRect second = list.visualRect(list.model()->index(1, 0));
    // The icon column: past the checkbox, as wide as the row is tall.
    const auto iconOf = [&](const QRect& row) { return shot.copy(QRect(row.left() + 40, row.top(), row.height(), row.height())); };
    // The names and sizes match, so a difference in the icon column comes from the folder and file
    // types.
    EXPECT_NE(iconOf(first), iconOf(second));
}
