/*
 * Runs the Applications storage screen and the inspector's storage section as real widgets on a
 * StorageModel whose scan or measuring step is replaced by a function that returns prepared apps.
 * A scan goes from the model to its scanner and back to the main thread through Qt's event queue,
 * so results appear only while the test spins the event loop. Ticks and open rows live in the
 * view, and a review puts a removal request on the model or opens a sheet. Several tests guard the
 * life and width of the outline inside an open row, whose pointer has to be fetched anew after
 * each rescan.
 */
#include "ui/storage/ApplicationsStorageView.h"

#include "ui/storage/AppStorageInspectorSection.h"
#include "ui/storage/ApplicationStorageList.h"
#include "ui/storage/ApplicationStorageOutline.h"
#include "ui/storage/StorageRemovalFixture.h"
#include "ui/storage/StorageRemovalSheet.h"
#include "ui/storage/StorageSelectionFooter.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>

#include <atomic>
#include <thread>

using namespace tarnel;
using namespace tarnel::test;

namespace {

// Starts from the removal fixture's file item and then sets kind, completeness and mode, so that
// everything except the application itself looks like a folder.
StorageItem appPart(const std::string& path, StorageKind kind, uint64_t bytes, bool complete = true)
{
    StorageItem item = fileItem(path, bytes);
    item.kind = kind;
    item.complete = complete;
    item.stamp.mode = kind == StorageKind::application ? 0100755 : 040755;
    return item;
}

// Each item names the app as its owner, the app file included, and the app file comes first.
InstalledApplication installed(const std::string& name, uint64_t bytes, std::vector<StorageItem> related = {})
{
    InstalledApplication app;
    app.url = "/home/me/Applications/" + name + ".AppImage";
    app.name = name;
    app.version = "2.1";
    app.items.push_back(appPart(app.url, StorageKind::application, bytes));
    app.items.back().ownerAppPath = app.url;
    for (auto& item : related) {
        item.ownerAppPath = app.url;
        app.items.push_back(item);
    }
    return app;
}

// A model whose applications scan answers the given apps at once.
struct AppsWorld {
    RecordingStorage world;
    // A reference to the world's own pointer, not a second owner: the model created in the
    // constructor shows up in both places, and tests can write w.storage.
    std::unique_ptr<StorageModel>& storage = world.storage;

    explicit AppsWorld(std::vector<InstalledApplication> apps, std::vector<StorageItem> leftovers = {})
    {
        StorageModel::Options options;
        options.home = (world.dir.path() / "home").string();
        StorageModel::Services services;
        // The lists are captured by value, so each scan gives the same answer even after the test
        // changes or drops its own copies.
        services.applicationsScanner = [apps, leftovers](const std::vector<KnownStorageApp>&, const std::set<std::string>&,
                                           const StorageModel::Progress&, std::stop_token) {
            StorageScanResult result;
            result.apps = apps;
            result.leftovers = leftovers;
            return result;
        };
        // No app counts as running, so a removal is not held up by that question.
        services.runningApplicationName = [](const std::set<std::string>&) -> std::optional<std::string> { return {}; };
        // Queued delivery runs the work on the main thread in a later pass of the event loop, even
        // when it is called from there. Nothing scanned is visible until the test processes
        // events.
        services.toMain = [](std::function<void()> work) {
            QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
        };
        world.storage = std::make_unique<StorageModel>(options, services);
    }
    void scan()
    {
        storage->scanApplications();
        // Idle alone would also be true before the first scan has begun, so the scan date is
        // required as well.
        ASSERT_TRUE(spinUntil([&] { return storage->isIdle() && storage->appScanDate(); }));
    }
    // The view shown at a width, scanned, with the app's row open.
    void showOpen(ApplicationsStorageView& view, int width, const std::string& url)
    {
        // The order matters: the row can be opened only after the scan has delivered the app and
        // the events that fill the list have run.
        view.resize(width, 800);
        view.show();
        scan();
        QCoreApplication::processEvents();
        view.setExpanded(url, true);
    }
};

} // namespace

TEST(ApplicationsStorageView, ScanTicksAndReview)
{
    auto editor = installed("Editor", 500'000'000, { appPart("/home/me/.config/editor", StorageKind::preferences, 1'000'000) });
    auto locked = installed("Packaged Tool", 900'000'000, { appPart("/home/me/.cache/tool", StorageKind::cache, 5'000) });
    locked.protectedReason = "Installed by the package manager";
    const StorageItem leftover = appPart("/home/me/.local/share/gone-app", StorageKind::support, 70'000);
    AppsWorld w({ editor, locked }, { leftover });
    ApplicationsStorageView view(*w.storage);
    view.resize(1000, 800);
    view.show();
    // Before the first scan the body says so and the tile shows a dash, not a zero.
    EXPECT_EQ(view.body(), ApplicationsStorageView::Body::notScanned);
    EXPECT_EQ(view.tiles().installed, "\u2014");
    w.scan();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.body(), ApplicationsStorageView::Body::apps);
    EXPECT_EQ(view.tiles().installed, "2");
    ASSERT_EQ(view.list()->appCount(), 2);
    EXPECT_EQ(view.list()->appAt(0).name, "Packaged Tool"); // largest first
    EXPECT_FALSE(view.list()->appCheckable(0));
    // The first row belongs to the protected app, so this click must have no effect; only the
    // second row's app ends up ticked.
    view.list()->clickCheckbox(0);
    view.list()->clickCheckbox(1);
    EXPECT_EQ(view.selected(), std::set<std::string> { editor.url });

    // Opening a row shows its outline; a group switched on ticks its items.
    view.setExpanded(editor.url, true);
    // An outline exists only for an open row, so this is asked after the row has been opened.
    ApplicationStorageOutline* outline = view.list()->outline(editor.url);
    ASSERT_TRUE(outline);
    outline->clickGroupBox(StorageKind::preferences);
    EXPECT_EQ(view.selected(), (std::set<std::string> { editor.url, "/home/me/.config/editor" }));
    EXPECT_EQ(view.reviewItems().size(), 2u);
    view.review();
    ASSERT_TRUE(w.storage->removalRequest());
    EXPECT_EQ(w.storage->removalRequest()->title, "Review selected app files");
    // Both ticked items go into the request, but only the app file is listed as an application;
    // the preferences folder is merely one of its files.
    EXPECT_EQ(w.storage->removalRequest()->applicationPaths, std::set<std::string> { editor.url });
    // Clears the first request, so that the later check for one cannot be met by this old one.
    w.storage->setRemovalRequest(std::nullopt);

    // Another filter starts the ticks over; leftovers have their own title.
    view.setFilter(ApplicationStorageFilter::leftovers);
    EXPECT_TRUE(view.selected().empty());
    EXPECT_EQ(view.body(), ApplicationsStorageView::Body::leftovers);
    // The tick is set directly here, as the change of filter has just emptied the selection.
    view.setSelected({ leftover.url });
    view.review();
    ASSERT_TRUE(w.storage->removalRequest());
    EXPECT_EQ(w.storage->removalRequest()->title, "Remove app leftovers");
    // A search without a match gets its own body, so an empty list is not mistaken for a missing
    // scan.
    view.setQuery(QStringLiteral("nothing like it"));
    EXPECT_EQ(view.body(), ApplicationsStorageView::Body::noLeftovers);
}

// Changing only the order leaves the list as wide as the screen: the stack of bodies once
// shrank itself to its hint and nothing laid it out again.
TEST(ApplicationsStorageView, ASortChangeKeepsTheListFullWidth)
{
    AppsWorld w({ installed("Editor", 500'000'000, {}), installed("Viewer", 200'000'000, {}) }, {});
    ApplicationsStorageView view(*w.storage);
    view.resize(1000, 800);
    view.show();
    w.scan();
    QCoreApplication::processEvents();
    ASSERT_EQ(view.list()->appCount(), 2);
    // The width is taken after the first layout has settled and serves as the reference; the check
    // against 800 makes sure that it is not a shrunken width already.
    const int width = view.list()->width();
    EXPECT_GT(width, 800);
    // Three changes end on the order by name. Editor leads in both orders, being larger (500 MB
    // against 200 MB) and earlier in the alphabet, so the width is what this test is about.
    view.setSortBySize(false);
    view.setSortBySize(true);
    view.setSortBySize(false);
    // A layout pass can post further events, so one round may not be enough to bring out a late
    // shrink.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(view.list()->appAt(0).name, "Editor");
    EXPECT_EQ(view.list()->width(), width);
}

TEST(AppStorageInspectorSection, MeasuresOnAWorkerAndStartsOverAfterARemoval)
{
    RecordingStorage world;
    auto editor = installed("Editor", 500'000'000, { appPart("/home/me/.config/editor", StorageKind::preferences, 1'000) });
    // The measuring function is passed in and returns the prepared app, so nothing on disk is
    // walked.
    AppStorageInspectorSection section(*world.storage, editor.url, nullptr,
        [editor](const std::string&, const std::function<bool()>&) { return editor; });
    section.show();
    EXPECT_EQ(section.buttonTitle(), "Measure Storage");
    section.pressButton();
    ASSERT_TRUE(spinUntil([&] { return section.app().has_value(); }));
    EXPECT_TRUE(section.expanded());
    EXPECT_EQ(section.buttonTitle(), "Hide Files");
    // Sizes use decimal units: 500,000,000 bytes read as 500 MB and 1,000 bytes as 1 KB. The app
    // file and its related files are shown as separate figures.
    EXPECT_EQ(section.applicationFigure(), "500 MB");
    EXPECT_EQ(section.relatedFigure(), "1 KB");
    section.setSelected({ "/home/me/.config/editor" });
    section.reviewRemoval();
    ASSERT_TRUE(section.sheet());
    EXPECT_EQ(section.sheet()->request().title, "Review selected files for Editor");
    section.sheet()->confirmButton()->click();
    // Once files are gone the measured sizes no longer hold, so the section drops its result and
    // offers to measure again. The empty app is the sign that the removal has come back to the
    // section.
    ASSERT_TRUE(spinUntil([&] { return !section.app().has_value(); }));
    EXPECT_EQ(world.trashed, std::vector<std::string> { "/home/me/.config/editor" });
    EXPECT_EQ(section.buttonTitle(), "Measure Storage");
    EXPECT_TRUE(section.selected().empty());
}

TEST(AppStorageInspectorSection, AFailureShowsTheSentenceAndGoingAwayCancelsTheWalk)
{
    RecordingStorage world;
    {
        AppStorageInspectorSection section(*world.storage, "/usr/share/applications/x.desktop", nullptr,
            [](const std::string& path, const std::function<bool()>&) -> InstalledApplication {
                // The error is thrown inside the measuring step and has to reach the section as a
                // sentence in its prompt; measuring ends and no app is set.
                throw StorageError(StorageError::Kind::unsafe, path);
            });
        section.pressButton();
        ASSERT_TRUE(spinUntil([&] { return !section.measuring(); }));
        EXPECT_FALSE(section.app());
        EXPECT_EQ(section.promptText().toStdString(), StorageError::describe(StorageError::Kind::unsafe, "/usr/share/applications/x.desktop"));
    }
    // The worker may still be running when the section is gone, so the flag is shared: the
    // function holds its own reference to it, and atomic access lets two threads use it.
    auto sawCancel = std::make_shared<std::atomic<bool>>(false);
    {
        AppStorageInspectorSection section(*world.storage, "/x.desktop", nullptr,
            [sawCancel](const std::string&, const std::function<bool()>& cancelled) -> InstalledApplication {
                // This loop ends only when the section asks for it. Leaving the block destroys the
                // section, and that has to make cancelled() return true.
                while (!cancelled())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                sawCancel->store(true);
                throw StorageError(StorageError::Kind::failed, "cancelled");
            });
        section.pressButton();
        EXPECT_TRUE(section.measuring());
    }
    // Waited for outside the block, because the cancel comes from the section's end and the worker
    // notices it up to 5 milliseconds later.
    EXPECT_TRUE(spinUntil([&] { return sawCancel->load(); }));
}

TEST(ApplicationsStorageView, AnOpenRowNarrowsWithTheWindow)
{
    auto editor = installed("Editor", 500'000'000, { appPart("/home/me/.cache/editor", StorageKind::cache, 2'000'000) });
    AppsWorld w({ editor });
    ApplicationsStorageView view(*w.storage);
    w.showOpen(view, 1400, editor.url);
    // Lets the open row take its full width at 1400 first, so that there is a wide outline to
    // shrink.
    QCoreApplication::processEvents();
    // Each step narrower, as when the window is made smaller: the open row's outline (its
    // path, Show in Files, sizes) stays inside the list instead of keeping the last width.
    for (int width : { 1100, 900, 700 }) {
        SCOPED_TRACE(width);
        view.resize(width, 800);
        QCoreApplication::processEvents();
        ApplicationStorageOutline* outline = view.list()->outline(editor.url);
        ASSERT_TRUE(outline);
        // The outline's right edge is translated into the viewport's coordinates, which also
        // catches an outline of the right width that is placed too far to the right.
        const int right = outline->mapTo(view.list()->viewport(), QPoint(outline->width(), 0)).x();
        EXPECT_LE(right, view.list()->viewport()->width());
    }
}

// An open row lives through a rescan and through ticks: the outline is the list's own index
// widget, made again for the new scan with its groups as they were, and none outlives its row.
TEST(ApplicationsStorageView, AnOpenRowSurvivesRescansAndTicks)
{
    auto editor = installed("Editor", 500'000'000,
        { appPart("/home/me/.config/editor", StorageKind::preferences, 1'000'000),
            appPart("/home/me/.cache/editor", StorageKind::cache, 2'000'000) });
    auto viewer = installed("Viewer", 200'000'000, { appPart("/home/me/.cache/viewer", StorageKind::cache, 5'000) });
    AppsWorld w({ editor, viewer });
    ApplicationsStorageView view(*w.storage);
    w.showOpen(view, 1000, editor.url);
    ASSERT_TRUE(view.list()->outline(editor.url));
    // One group is closed and the other left open, so a rescan that resets the groups to either
    // state is noticed.
    view.list()->outline(editor.url)->setGroupOpen(StorageKind::cache, false);
    // Objects given to deleteLater() are not removed by processEvents() alone when no event loop
    // is running, so their delete events are sent by hand. Several rounds are run because handling
    // one event can post the next.
    auto settle = [] {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        w.scan();
        settle();
        // Fetched again after each rescan, since the earlier outline has been replaced and may be
        // deleted by now.
        ApplicationStorageOutline* outline = view.list()->outline(editor.url);
        ASSERT_TRUE(outline);
        EXPECT_TRUE(outline->isVisible());
        EXPECT_FALSE(outline->groupOpen(StorageKind::cache));
        EXPECT_TRUE(outline->groupOpen(StorageKind::preferences));
        // A tick on the row and one in the outline; then the other app opens and closes.
        const int row = view.list()->appAt(0).url == editor.url ? 0 : 1;
        view.list()->clickCheckbox(row);
        settle();
        // Ticking the row updates the list, and the open outline has to be there still before the
        // next click goes to it.
        ASSERT_TRUE(view.list()->outline(editor.url));
        view.list()->outline(editor.url)->clickGroupBox(StorageKind::preferences);
        settle();
        EXPECT_EQ(view.selected(), (std::set<std::string> { editor.url, "/home/me/.config/editor" }));
        // Opening and closing the neighbour must leave Editor's row alone, and the closed row must
        // not leave an outline behind.
        view.setExpanded(viewer.url, true);
        settle();
        view.setExpanded(viewer.url, false);
        settle();
        EXPECT_FALSE(view.list()->outline(viewer.url));
        // repaint() draws at once instead of queuing, so a widget left over from a closed or
        // replaced row would come up here, within the round that caused it.
        view.list()->viewport()->repaint();
    }
    // After all the rescans, closing the row still has to remove the outline.
    view.setExpanded(editor.url, false);
    settle();
    EXPECT_FALSE(view.list()->outline(editor.url));
}
