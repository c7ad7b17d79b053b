#include "ui/lens/SpaceLensView.h"

#include "model/Format.h"
#include "platform/desktop/ReduceMotion.h"
#include "storage/StorageModel.h"
#include "support/TempDir.h"
#include "ui/lens/LensAccessGaps.h"
#include "ui/lens/LensInspector.h"
#include "ui/lens/LensSpacePanel.h"
#include "ui/lens/LensListing.h"
#include "ui/lens/LensLocationList.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/SnapshotScroll.h"
#include "ui/lens/LensTray.h"
#include "ui/lens/SunburstAccessible.h"
#include "ui/lens/SunburstScanRing.h"
#include "ui/lens/SunburstGeometry.h"
#include "ui/lens/SunburstView.h"
#include "ui/lens/LensTestSnapshot.h"
#include "ui/storage/StorageItemDrag.h"
#include "ui/storage/StoragePreviewWindow.h"
#include "ui/storage/StorageQuickLook.h"
#include "ui/storage/StorageSeams.h"
#include "storage/LensChangeMonitor.h"
#include "storage/LensScanFeed.h"

#include <QApplication>
#include <QDropEvent>
#include <QListView>
#include <QMimeData>
#include <QMenu>
#include <QKeyEvent>
#include <QTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <map>
#include <gtest/gtest.h>

using namespace tarnel;

namespace {

// The screen's surroundings for a model made by the test, its home where the options say.
SpaceLensView::Environment lensEnvironment(StorageModel& storage, const StorageModel::Options& options, ReduceMotion& motion)
{
    SpaceLensView::Environment env;
    env.storage = &storage;
    env.home = options.home;
    env.downloads = options.home + "/Downloads";
    env.reduceMotion = &motion;
    return env;
}

// The model's work handed back to the main thread runs in Qt's event loop, and its timers too.
void onQtMain(StorageModel::Services& services)
{
    services.toMain = [](std::function<void()> work) {
        QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
    };
    services.afterOnMain = [](double seconds, std::function<void()> work) {
        QTimer::singleShot(int(seconds * 1000), qApp, std::move(work));
    };
}

// Runs the event loop until `done` holds or ten seconds have passed.
bool pumpUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

struct LensScreen {
    test::TempDir dir;
    std::unique_ptr<StorageModel> storage;
    // No bus: the tests say what the desktop wants.
    ReduceMotion motion { QDBusConnection(QStringLiteral("no-bus")) };
    std::unique_ptr<SpaceLensView> view;
    std::vector<std::string> scanned;
    std::optional<SpaceLensSnapshot> nextLens; // what the next scan finds
    std::atomic<bool> holdScans = false;
    std::atomic<bool> holdLensScans = false;

    explicit LensScreen(int files = 0)
    {
        StorageModel::Options options;
        options.home = (dir.path() / "home").string();
        StorageModel::Services services;
        services.lensScanner = [this](const std::string& root, bool, const std::set<std::string>&,
                                   const StorageModel::Progress&, const std::shared_ptr<LensScanFeed>&,
                                   std::stop_token stop) {
            scanned.push_back(root);
            while (holdLensScans && !stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            StorageScanResult result;
            result.lens = nextLens;
            return result;
        };
        // A cleanup scan keeps the screen busy for as long as the test holds it.
        services.cleanupScanner = [this](const std::set<std::string>&, const StorageModel::Progress&,
                                      std::stop_token stop) {
            while (holdScans && !stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return StorageScanResult {};
        };
        services.toMain = [](std::function<void()> work) {
            QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
        };
        storage = std::make_unique<StorageModel>(options, services);
        motion.setReduceMotion(true);
        view = std::make_unique<SpaceLensView>(lensEnvironment(*storage, options, motion));
        const std::string root = dir.path().string();
        auto snapshot = test::lensTestHome(root);
        // Without disk figures the ring has no "Not accounted for" segment: Videos starts at twelve o'clock.
        snapshot.diskUsage.reset();
        if (files > 0) {
            std::vector<std::pair<std::string, uint64_t>> entries { { "many/", 0 } };
            for (int i = 0; i < files; ++i)
                entries.push_back({ "many/f" + std::to_string(10000 + i), uint64_t(100000 - i) });
            snapshot = test::lensTestSnapshot(root, entries);
        }
        storage->setLensRoot(root);
        storage->setLens(std::move(snapshot));
        storage->setLensShowingLocations(false);
        view->resize(1100, 900);
        view->show();
        settle();
    }
    // Panels rebuilt on a change settle their layout over a few turns of the loop.
    void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    std::string root() const { return dir.path().string(); }
};

} // namespace

TEST(SpaceLensView, ShowsTheMapOfTheShownScan)
{
    LensScreen s;
    EXPECT_FALSE(s.view->showsLocations());
    EXPECT_FALSE(s.view->mapSegments().empty());
    EXPECT_EQ(s.view->currentPath(), s.root());
    EXPECT_EQ(s.view->listing()->model().total(), 6); // Videos, Projects, .cache, Documents, Music, Downloads
    const auto& rows = s.view->listing()->model().rows();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const LensListingRow& r) { return r.name == "Videos"; }));
    s.storage->setLensShowingLocations(true);
    s.settle();
    EXPECT_TRUE(s.view->showsLocations());
}

// A handed folder's scan counts as seen once the view is on screen; until then a later scan
// would free it rather than remember it.
TEST(SpaceLensView, AScanIsSeenOnceTheViewIsOnScreen)
{
    LensScreen s;
    s.view->hide();
    const std::string handed = std::filesystem::canonical(s.dir.path()).string();
    s.nextLens = test::lensTestSnapshot(handed, { { "a", 100 } });
    s.storage->openFolders({ handed });
    QElapsedTimer timer;
    timer.start();
    while (!(s.storage->isIdle() && !s.scanned.empty() && s.storage->lens() && s.storage->lens()->root == handed)
        && timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    ASSERT_EQ(s.storage->lens()->root, handed);
    EXPECT_TRUE(s.storage->lensUnseen());
    s.view->show();
    s.settle();
    EXPECT_FALSE(s.storage->lensUnseen());
}

TEST(SpaceLensView, MoveFocusClampsAndGrowsTheListing)
{
    LensScreen s(150);
    s.view->enterFolder(s.root() + "/many");
    s.settle();
    ASSERT_EQ(s.view->listing()->model().total(), 150);
    EXPECT_EQ(s.view->limit(), 100);
    // No focus: up lands on the last row, down on the first.
    s.view->moveFocus(-1);
    EXPECT_EQ(s.storage->lensFocused(), s.root() + "/many/f10149");
    EXPECT_EQ(s.view->limit(), 150);
    s.storage->setLensFocused(std::nullopt);
    s.view->moveFocus(1);
    EXPECT_EQ(s.storage->lensFocused(), s.root() + "/many/f10000");
    s.view->moveFocus(-10); // clamps at the first row
    EXPECT_EQ(s.storage->lensFocused(), s.root() + "/many/f10000");
    s.view->moveFocus(100);
    EXPECT_EQ(s.storage->lensFocused(), s.root() + "/many/f10100");
    EXPECT_EQ(s.view->limit(), 150); // never shrinks
    EXPECT_TRUE(s.view->handleScreenKey(Qt::Key_End, {}));
    EXPECT_EQ(s.storage->lensFocused(), s.root() + "/many/f10149");
}

TEST(SpaceLensView, LimitGrowsToTheRowTheKeyboardReaches)
{
    LensScreen s(150);
    s.view->enterFolder(s.root() + "/many");
    s.settle();
    s.view->moveFocus(1);
    for (int i = 0; i < 100; ++i)
        s.view->moveFocus(1);
    EXPECT_EQ(s.storage->lensFocused(), s.root() + "/many/f10100");
    EXPECT_EQ(s.view->limit(), 101);
}

// Records what the lens asks to preview instead of opening a previewer.
struct PreviewRecorder {
    std::vector<std::string> previewed;
    PreviewRecorder()
    {
        setStoragePreviewHandler([this](const std::string& path, QWidget*) { previewed.push_back(path); });
    }
    ~PreviewRecorder() { setStoragePreviewHandler({}); }
};

TEST(SpaceLensView, EmptyListingStillAnswersKeys)
{
    LensScreen s;
    s.view->enterFolder(s.root() + "/Music");
    s.settle();
    s.view->inspectItem(s.root() + "/Music/Albums.flac");
    s.settle();
    PreviewRecorder recorder;
    EXPECT_TRUE(s.view->handleScreenKey(Qt::Key_Up, {}));
    EXPECT_TRUE(s.view->handleScreenKey(Qt::Key_PageDown, {}));
    // Space previews the inspected file even with nothing listed.
    EXPECT_TRUE(s.view->handleScreenKey(Qt::Key_Space, {}));
    EXPECT_EQ(recorder.previewed, std::vector<std::string> { s.root() + "/Music/Albums.flac" });
}

TEST(SpaceLensView, ClickingARingOpensTheFolderAndTheCentreGoesUp)
{
    LensScreen s;
    SunburstView* map = s.view->map();
    const auto g = map->geometry();
    // Ring one starts at twelve o'clock with the largest folder, Videos.
    const QPoint inVideos = (g.centre + QPointF(8, -(g.holeRadius + g.ringWidth / 2))).toPoint();
    QTest::mouseClick(map, Qt::LeftButton, {}, inVideos);
    s.settle();
    EXPECT_EQ(s.view->currentPath(), s.root() + "/Videos");
    QTest::mouseClick(map, Qt::LeftButton, {}, g.centre.toPoint());
    s.settle();
    EXPECT_EQ(s.view->currentPath(), s.root());
    EXPECT_TRUE(s.view->handleMapKey(Qt::Key_Left, Qt::AltModifier));
    s.settle();
    EXPECT_EQ(s.view->currentPath(), s.root() + "/Videos");
}

// After a click anywhere in the screen, its keys still reach it: the scroll view around the
// map and the list does not take them for scrolling.
TEST(SpaceLensView, KeysAfterAClickInTheScreenMoveThroughFolders)
{
    LensScreen s;
    QApplication::setActiveWindow(s.view.get());
    s.storage->openLensFolder(s.root() + "/Videos");
    s.settle();
    ASSERT_EQ(s.view->currentPath(), s.root() + "/Videos");
    QWidget* page = s.view->findChild<SnapshotScroll*>()->content();
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(4, 4));
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    QTest::keyClick(focused, Qt::Key_Left, Qt::AltModifier);
    s.settle();
    EXPECT_EQ(s.view->currentPath(), s.root());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::AltModifier);
    s.settle();
    EXPECT_EQ(s.view->currentPath(), s.root() + "/Videos");
}

// A press that moves more than 4 points drags the item out, once, and the release opens
// nothing; while the screen is busy, or for an item the listing would not let go, nothing
// is dragged and the release still opens the segment.
TEST(SpaceLensView, TheMapDragsOutOnlyWhatTheListingWouldLetGo)
{
    struct Case {
        const char* name;
        bool busy;
        bool missing;
        bool drags;
    };
    for (const Case c : { Case { "free", false, false, true }, Case { "busy", true, false, false },
             Case { "deleted since the scan", false, true, false } }) {
        SCOPED_TRACE(c.name);
        LensScreen s;
        // Scanned with hidden items: a whole folder may go.
        auto withHidden = test::lensTestHome(s.root());
        withHidden.includesHidden = true;
        withHidden.diskUsage.reset();
        s.storage->setLens(std::move(withHidden));
        const std::string videos = s.root() + "/Videos";
        if (c.missing)
            s.storage->applyLensChanges({ LensChange { videos, std::nullopt } });
        if (c.busy) {
            s.holdScans = true;
            s.storage->scanCleanup();
            ASSERT_TRUE(pumpUntil([&] { return s.view->busy(); }));
        }
        s.settle();
        const auto& rows = s.view->listing()->model().rows();
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const LensListingRow& r) { return r.path == videos; });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(row->draggable, c.drags) << "the listing's rule";
        SunburstView* map = s.view->map();
        std::vector<std::string> dragged;
        map->dragOut = [&](const std::string& path) { dragged.push_back(path); };
        const auto g = map->geometry();
        const QPointF at = g.centre + QPointF(8, -(g.holeRadius + g.ringWidth / 2));
        auto send = [&](QEvent::Type type, QPointF point, Qt::MouseButtons buttons) {
            QMouseEvent event(type, point, map->mapToGlobal(point), Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(map, &event);
        };
        send(QEvent::MouseButtonPress, at, Qt::LeftButton);
        send(QEvent::MouseMove, at + QPointF(3, 0), Qt::LeftButton);
        EXPECT_TRUE(dragged.empty()) << "within 4 points of the press";
        send(QEvent::MouseMove, at + QPointF(5, 0), Qt::LeftButton);
        send(QEvent::MouseMove, at + QPointF(9, 0), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at + QPointF(9, 0), Qt::NoButton);
        s.holdScans = false;
        ASSERT_TRUE(pumpUntil([&] { return !s.view->busy(); }));
        s.settle();
        EXPECT_EQ(dragged, c.drags ? std::vector<std::string> { videos } : std::vector<std::string> {});
        EXPECT_EQ(s.view->currentPath(), c.drags ? s.root() : videos) << "the release after a drag opens nothing";
    }
}

// A folder 2,000 levels down: the crumbs keep the root and the nearest folders with the
// rest behind "…", the inspector shows the folder, and the map draws what it holds.
TEST(SpaceLensView, AFolderThousandsDeepKeepsItsCrumbsInspectorAndMap)
{
    LensScreen s;
    std::vector<std::pair<std::string, uint64_t>> entries;
    std::string chain;
    for (int depth = 0; depth < 2000; ++depth) {
        chain += (depth ? "/" : "") + std::string("d");
        entries.push_back({ chain + "/", 0 });
    }
    entries.push_back({ chain + "/a.bin", 5000 });
    entries.push_back({ chain + "/b.bin", 3000 });
    s.storage->setLens(test::lensTestSnapshot(s.root(), entries));
    s.settle();
    const std::string deepest = s.root() + "/" + chain;
    s.view->enterFolder(deepest);
    s.settle();
    ASSERT_EQ(s.view->currentPath(), deepest);

    QWidget* row = s.view->crumbRow();
    std::vector<QString> crumbs;
    QToolButton* between = nullptr;
    for (QObject* child : row->children()) {
        if (auto* crumb = qobject_cast<QPushButton*>(child); crumb && crumb->isVisibleTo(s.view.get()))
            crumbs.push_back(crumb->text());
        if (auto* more = qobject_cast<QToolButton*>(child); more && more->isVisibleTo(s.view.get()))
            between = more;
    }
    ASSERT_EQ(crumbs.size(), SpaceLensView::CrumbsShown);
    EXPECT_EQ(crumbs.back(), QStringLiteral("d"));
    ASSERT_NE(between, nullptr);
    emit between->menu()->aboutToShow();
    EXPECT_EQ(between->menu()->actions().size(), 2001 - qsizetype(SpaceLensView::CrumbsShown));
    EXPECT_GT(row->sizeHint().width(), 0);
    EXPECT_LT(row->sizeHint().width(), 1100) << "the row fits the window";

    EXPECT_FALSE(s.view->inspector()->findChildren<KitLabel*>().isEmpty()) << "the inspector shows the folder";
    std::set<std::string> drawn;
    for (const auto& segment : s.view->mapSegments())
        if (segment.path)
            drawn.insert(*segment.path);
    EXPECT_TRUE(drawn.count(deepest + "/a.bin"));
    EXPECT_TRUE(drawn.count(deepest + "/b.bin"));
}

TEST(SpaceLensView, HoverReportsOncePerSegment)
{
    LensScreen s;
    SunburstView* map = s.view->map();
    int calls = 0;
    auto previous = map->hover;
    map->hover = [&](const LensSunburstSegment* segment) {
        ++calls;
        previous(segment);
    };
    const auto g = map->geometry();
    const QPointF base = g.centre + QPointF(0, -(g.holeRadius + g.ringWidth / 2));
    QTest::mouseMove(map, (base + QPointF(4, 0)).toPoint());
    QTest::mouseMove(map, (base + QPointF(6, 1)).toPoint());
    QTest::mouseMove(map, (base + QPointF(8, 0)).toPoint());
    EXPECT_EQ(calls, 1);
    s.settle();
    EXPECT_EQ(s.view->hovered(), s.root() + "/Videos");
}

// Hovering rows swaps the inspector above them between the folder's and a row's layouts; the
// rows must not move under the pointer, or a click lands on the row next to the one aimed at.
TEST(SpaceLensView, HoveringTheRowsNeverShortensTheInspectorAboveThem)
{
    LensScreen s(3);
    s.view->enterFolder(s.root() + "/many");
    s.settle();
    const QWidget* inspector = s.view->inspector();
    int tallest = inspector->height();
    const std::string folder = s.root() + "/many";
    for (const std::string& path : { folder + "/f10000", folder, folder + "/f10001", folder, s.root() }) {
        s.view->setHovered(path == folder ? std::nullopt : std::optional<std::string>(path));
        s.settle();
        EXPECT_GE(inspector->height(), tallest) << path;
        tallest = std::max(tallest, inspector->height());
    }
}

TEST(SpaceLensView, WideAndNarrowLayouts)
{
    LensScreen s;
    const int wide = int(SpaceLensView::wideWidth(1.0)) + 40;
    s.view->resize(wide + 10, 900);
    s.settle();
    EXPECT_TRUE(s.view->wideLayout());
    s.view->resize(wide - 10, 900);
    s.settle();
    EXPECT_FALSE(s.view->wideLayout());
}

TEST(SpaceLensView, TrayTakesStorageItemsOnlyFromThisProcess)
{
    LensScreen s;
    auto tray = s.view->findChild<LensTray*>();
    ASSERT_NE(tray, nullptr);
    const std::string path = s.root() + "/Downloads/debian-12.iso";
    auto data = storageItemMimeData(path, true);
    // A drop whose source is not one of our widgets: another process offered the type.
    QDropEvent foreign(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(tray, &foreign);
    EXPECT_FALSE(foreign.isAccepted());
    EXPECT_TRUE(s.storage->lensSelected().empty());
}

TEST(SpaceLensView, TooSmallAMapStopsItsClock)
{
    SunburstView map;
    map.resize(30, 30);
    map.show();
    auto snapshot = test::lensTestHome("/nowhere");
    map.setReduceMotion(false);
    map.setLayout(test::lensBorrowed(snapshot), snapshot.root, "home", sunburstSegments(snapshot, snapshot.root, 4, 512,
        LensSizeBasis::allocated, 0.018), LensSizeBasis::allocated);
    EXPECT_TRUE(map.clockRunning());
    QTest::qWait(60);
    EXPECT_FALSE(map.clockRunning());
    EXPECT_EQ(map.motion().kind, SunburstMotionKind::none);
}

// A scan's result takes its preview's place on the map: at once where the rings it brings look
// as the preview's did (or the desktop asks for less motion), else in a short morph; either way
// the map says its chart is drawn once a frame shows the result as it rests, never before.
TEST(SpaceLensView, AScansResultReplacesItsPreviewAsSoonAsItIsDrawn)
{
    using Entries = std::vector<std::pair<std::string, uint64_t>>;
    const Entries walked { { "a/", 0 }, { "a/f", 1'000'000 }, { "b/", 0 }, { "b/g", 2'000'000 } };
    struct Case {
        const char* name;
        Entries result;
        bool preview; // the map showed that scan's preview, not another finished scan
        bool reduceMotion;
        SunburstMotionKind kind;
        double length;
    };
    // 100 bytes in 3 MB move an edge by a fiftieth of a point; a million, by a third of the circle.
    const Entries few { { "a/", 0 }, { "a/f", 1'000'100 }, { "b/", 0 }, { "b/g", 2'000'000 } };
    const Entries grown { { "a/", 0 }, { "a/f", 2'000'000 }, { "b/", 0 }, { "b/g", 2'000'000 } };
    const Case cases[] {
        { "as the preview showed", walked, true, false, SunburstMotionKind::none, 0 },
        { "a few bytes more", few, true, false, SunburstMotionKind::none, 0 },
        { "a folder grown by half", grown, true, false, SunburstMotionKind::morph, 0.16 },
        { "a folder grown by half, less motion", grown, true, true, SunburstMotionKind::none, 0 },
        { "a rescan of a finished scan that grew", grown, false, false, SunburstMotionKind::morph, 0.34 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SunburstView map;
        map.resize(520, 520);
        map.show();
        auto shown = std::make_shared<SpaceLensSnapshot>(test::lensTestSnapshot("/nowhere", walked, false));
        shown->isPreview = c.preview;
        const auto layout = [&](const SharedLensSnapshot& snapshot) {
            map.setLayout(snapshot, snapshot->root, "nowhere",
                sunburstSegments(*snapshot, snapshot->root, 4, 512, LensSizeBasis::allocated, 0.018),
                LensSizeBasis::allocated);
        };
        map.setReduceMotion(true); // the first layout lands at once
        layout(shown);
        map.setReduceMotion(c.reduceMotion);
        map.grab();
        int drawn = 0;
        double progressWhenDrawn = -1;
        map.chartDrawn = [&] {
            ++drawn;
            progressWhenDrawn = map.motion().progress(map.now());
        };
        layout(std::make_shared<const SpaceLensSnapshot>(test::lensTestSnapshot("/nowhere", c.result, false)));
        EXPECT_EQ(map.motion().kind, c.kind);
        if (c.kind == SunburstMotionKind::none) {
            EXPECT_FALSE(map.clockRunning());
            map.grab();
            EXPECT_EQ(drawn, 1);
            continue;
        }
        EXPECT_DOUBLE_EQ(map.motion().length, c.length);
        EXPECT_TRUE(map.clockRunning());
        map.grab();
        EXPECT_EQ(drawn, 0) << "the first frame of the motion is not the finished chart";
        ASSERT_TRUE(pumpUntil([&] { return drawn > 0; }));
        EXPECT_GE(progressWhenDrawn, 1.0) << "never before the rings are where they rest";
        ASSERT_TRUE(pumpUntil([&] { return !map.clockRunning(); }));
        map.grab();
        EXPECT_EQ(drawn, 1) << "told once";
    }
}

// A scan that ends takes its status card from above the map and fills the panels anew: the
// first frame after it shows the screen settled, the map already where and as large as it stays,
// not a frame for each pass of the layout with the map moving and resizing between them.
TEST(SpaceLensView, AScanThatEndsShowsTheMapWhereItStaysFromItsFirstFrame)
{
    LensScreen s;
    auto result = test::lensTestHome(s.root());
    result.diskUsage.reset();
    s.nextLens = result;
    SunburstView* map = s.view->map();
    s.holdLensScans = true;
    s.storage->rescanLensRoot();
    ASSERT_TRUE(pumpUntil([&] { return s.storage->scanning().has_value(); }));
    s.settle();
    // Where the map stands after each turn of the loop from the one that shows the result: a
    // window paints between turns, so what it shows then is what a frame shows.
    const QRect scanning(map->mapTo(s.view.get(), QPoint(0, 0)), map->size());
    s.holdLensScans = false;
    std::vector<QRect> shown;
    QElapsedTimer timer;
    timer.start();
    while (shown.size() < 20 && timer.elapsed() < 10000) {
        QCoreApplication::processEvents();
        if (map->snapshot() && map->snapshot()->id == result.id)
            shown.push_back(QRect(map->mapTo(s.view.get(), QPoint(0, 0)), map->size()));
        else
            QThread::msleep(1);
    }
    ASSERT_EQ(shown.size(), 20u);
    const QRect rests(map->mapTo(s.view.get(), QPoint(0, 0)), map->size());
    EXPECT_NE(rests, scanning) << "the status card's room went to the map";
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], rests) << "turn " << i;
}

// Rescan Folder is disabled while its scan runs: with the keyboard on it, the keyboard moves on,
// and the screen stays where the user had it scrolled as the scan starts and as it ends, rather
// than jumping down to the next control with the title and crumbs out of sight.
TEST(SpaceLensView, AScanStartedFromRescanFolderLeavesTheScreenWhereItWas)
{
    LensScreen s;
    s.view->resize(1100, 560);
    s.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.view.get()));
    s.settle();
    const auto scroll = s.view->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QPushButton* rescan = nullptr;
    for (QPushButton* b : s.view->findChildren<QPushButton*>())
        if (b->isVisible() && b->text().endsWith(QStringLiteral("Rescan Folder")))
            rescan = b;
    ASSERT_NE(rescan, nullptr);
    for (const int offset : { 0, 30 }) {
        SCOPED_TRACE(offset);
        ASSERT_GT(scroll->verticalScrollBar()->maximum(), offset) << "the screen scrolls";
        scroll->verticalScrollBar()->setValue(offset);
        rescan->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(rescan->hasFocus());
        s.nextLens = test::lensTestHome(s.root());
        s.holdLensScans = true;
        QTest::mouseClick(rescan, Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return s.storage->scanning().has_value(); }));
        s.settle();
        EXPECT_FALSE(rescan->isEnabled());
        EXPECT_EQ(scroll->verticalScrollBar()->value(), offset) << "as the scan started";
        s.holdLensScans = false;
        ASSERT_TRUE(pumpUntil([&] { return !s.storage->scanning().has_value(); }));
        s.settle();
        EXPECT_EQ(scroll->verticalScrollBar()->value(), offset) << "as the scan ended";
    }
}

// At rest the rings come from a cached layer of the square around the centre: a wide map
// draws the same rings as a square one, shifted to its middle, and nothing beside them,
// both on their own and with a folder highlighted over the dimmed rest.
TEST(SpaceLensView, AWideMapDrawsItsRestingRingsAsASquareOneDoes)
{
    auto snapshot = test::lensTestHome("/nowhere");
    const auto segments = sunburstSegments(snapshot, snapshot.root, 4, 512, LensSizeBasis::allocated, 0.018);
    const auto folder = std::find_if(segments.begin(), segments.end(), [](const LensSunburstSegment& s) {
        return s.kind == LensSunburstSegment::Kind::item && s.depth == 1 && s.path;
    });
    ASSERT_NE(folder, segments.end());
    // A shift of 168 points keeps the hatching of unaccounted space (a line every 12 points) in step.
    constexpr int Side = 340, Shift = 168;
    SunburstView square, wide;
    square.resize(Side, Side);
    wide.resize(Side + 2 * Shift, Side);
    for (SunburstView* map : { &square, &wide }) {
        map->setReduceMotion(true);
        map->setLayout(test::lensBorrowed(snapshot), snapshot.root, "home", segments, LensSizeBasis::allocated);
    }
    for (const std::optional<std::string>& highlight : { std::optional<std::string>(), folder->path }) {
        SCOPED_TRACE(highlight.value_or("no highlight"));
        square.setHighlighted(highlight);
        wide.setHighlighted(highlight);
        const QImage a = square.grab().toImage();
        const QImage b = wide.grab().toImage();
        ASSERT_EQ(a.size(), QSize(Side, Side));
        EXPECT_EQ(b.copy(Shift, 0, Side, Side), a);
        const QRgb blank = b.pixel(0, 0);
        int drawn = 0;
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x)
                drawn += a.pixel(x, y) != blank;
        EXPECT_GT(drawn, Side * Side / 4);
        bool sidesBlank = true;
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Shift; ++x)
                sidesBlank = sidesBlank && b.pixel(x, y) == blank && b.pixel(b.width() - 1 - x, y) == blank;
        EXPECT_TRUE(sidesBlank);
    }
}

TEST(SpaceLensView, PickingALocationWhileIdleOpensIt)
{
    LensScreen s;
    s.view->openLocation(s.root(), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.scanned.empty(); }, 10000));
    EXPECT_EQ(s.scanned.front(), std::filesystem::canonical(s.root()).string());
}

// The page is rebuilt on every change of the model: a row whose figures did not change stays
// the same widget, a changed one is made anew with its new text, a removed one goes, and every
// kept row still opens its own place.
TEST(SpaceLensView, TheLocationPageRemakesOnlyTheRowsThatChanged)
{
    LensScreen s;
    std::filesystem::create_directories(s.dir.path() / "first");
    std::filesystem::create_directories(s.dir.path() / "second");
    const std::string first = std::filesystem::canonical(s.dir.path() / "first").string();
    const std::string second = std::filesystem::canonical(s.dir.path() / "second").string();
    s.storage->togglePinnedFolder(first);
    s.storage->togglePinnedFolder(second);
    auto volumes = [](int64_t available) {
        std::vector<ResolvedVolume> list;
        for (const char* name : { "Backup", "Photos" })
            list.push_back({ VolumeInfo { name, std::string("/media/") + name, 2'000'000'000'000,
                                 std::string(name) == "Backup" ? available : 500'000'000'000,
                                 std::string(name) == "Backup" ? available : 500'000'000'000, false },
                std::string("/media/") + name });
        return list;
    };
    s.view->setVolumesForTesting(volumes(100'000'000'000));
    s.storage->setLensShowingLocations(true);
    s.settle();
    LensLocationList* list = s.view->locationList();
    std::vector<std::pair<std::string, bool>> opened;
    list->openLocation = [&](const std::string& path, bool hidden) { opened.emplace_back(path, hidden); };
    auto rows = [&] {
        std::map<QString, QAbstractButton*> named;
        for (QAbstractButton* b : list->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(list) && !b->accessibleName().isEmpty())
                named[b->accessibleName()] = b;
        return named;
    };
    auto backupRow = [](const std::map<QString, QAbstractButton*>& named) {
        for (const auto& [name, button] : named)
            if (name.startsWith(QStringLiteral("Scan Backup, ")))
                return std::pair(name, button);
        return std::pair(QString(), static_cast<QAbstractButton*>(nullptr));
    };
    const size_t expected
        = 2u + 2u + folderShortcuts((s.dir.path() / "home").string(), (s.dir.path() / "home/Downloads").string()).size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == expected; }, 10000)) << rows().size();
    const auto before = rows();
    const auto [backup, backupButton] = backupRow(before);
    ASSERT_TRUE(backupButton);

    list->rebuild();
    s.settle();
    EXPECT_EQ(rows(), before) << "nothing changed: every row is the same widget";

    s.view->setVolumesForTesting(volumes(101'000'000'000));
    s.storage->togglePinnedFolder(first); // the last pin stays last: its row is kept
    // The page is rebuilt once the model's news has gone round the loop.
    auto shows = [&](const std::string& path) {
        for (const auto& [name, button] : rows())
            if (name.contains(QString::fromStdString(path)))
                return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shows(first); }, 10000)) << "an unpinned folder's row is gone";
    const auto after = rows();
    const auto [newBackup, newBackupButton] = backupRow(after);
    ASSERT_TRUE(newBackupButton);
    EXPECT_NE(newBackup, backup) << "its new free space is shown";
    EXPECT_NE(newBackupButton, backupButton);
    for (const auto& [name, button] : after) {
        if (name.contains(QStringLiteral("Photos")) || name.contains(QString::fromStdString(second))) {
            EXPECT_EQ(button, before.at(name)) << name.toStdString();
        }
    }

    newBackupButton->click();
    for (const auto& [name, button] : after)
        if (name.contains(QString::fromStdString(second)))
            button->click();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], std::pair(std::string("/media/Backup"), true));
    EXPECT_EQ(opened[1].first, second);
}

// Above a cloud scan the header names the account and leads back to the disks and folders.
TEST(SpaceLensView, ACloudScanShowsItsAccountAndTheWayBack)
{
    LensScreen s;
    const auto cloudBar = [&]() -> QWidget* {
        for (auto* button : s.view->findChildren<QPushButton*>())
            if (button->text().endsWith(QStringLiteral("Disks & folders")))
                return button->isVisibleTo(s.view.get()) ? button : nullptr;
        return nullptr;
    };
    EXPECT_FALSE(cloudBar()) << "a disk scan keeps its location bar";
    auto snapshot = test::lensTestHome(s.root());
    snapshot.cloud = CloudSource { "dropbox", "dbid:1", "ada@example.com" };
    s.storage->setLens(std::move(snapshot));
    s.settle();
    QWidget* back = cloudBar();
    ASSERT_TRUE(back);
    bool named = false;
    for (auto* label : s.view->findChildren<QLabel*>())
        named = named || (label->isVisibleTo(s.view.get()) && label->text().endsWith(QStringLiteral("Dropbox \u00b7 ada@example.com")));
    EXPECT_TRUE(named);
    static_cast<QPushButton*>(back)->click();
    s.settle();
    EXPECT_TRUE(s.view->showsLocations());
}

// The desktop's wish for less motion reaches the map while it is shown: a moving
// layout lands at once, later ones never move, and the scan ring turns slowly.
TEST(SpaceLensView, ReduceMotionSettlesTheMapAtOnce)
{
    LensScreen s;
    SunburstView* map = s.view->map();
    s.motion.setReduceMotion(false);
    EXPECT_FALSE(map->reduceMotion());
    s.view->enterFolder(s.root() + "/Projects");
    // Caught while it moves: on a loaded machine a few rounds of events may outlast the motion.
    for (int i = 0; i < 400 && map->motion().kind == SunburstMotionKind::none; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_NE(map->motion().kind, SunburstMotionKind::none);
    EXPECT_TRUE(map->clockRunning());

    s.motion.setReduceMotion(true);
    EXPECT_TRUE(s.view->reduceMotion());
    EXPECT_EQ(map->motion().kind, SunburstMotionKind::none);
    EXPECT_FALSE(map->clockRunning());

    s.view->enterFolder(s.root());
    s.settle();
    EXPECT_EQ(map->motion().kind, SunburstMotionKind::none);
    EXPECT_FALSE(map->clockRunning());
    s.view->setHovered(s.root() + "/Videos");
    s.settle();
    EXPECT_FALSE(map->clockRunning());

    map->setScanning(true);
    EXPECT_DOUBLE_EQ(map->scanRing()->period(), 6.0);
}

// The map painted, with its real paint path, while a real scan of a generated tree runs
// on its worker: on every change of the model (before the screen lays out again, as when a
// paint comes first) and between turns of the loop, through a scan, a rescan of the shown
// folder and a scan of one inside it. The map never reads a scan the model has let go.
TEST(SpaceLensView, PaintsWhileARealScanBuildsItsTree)
{
    test::TempDir dir;
    const std::filesystem::path root = dir.path() / "home";
    constexpr int Folders = 400, FilesPerFolder = 500;
    for (int d = 0; d < Folders; ++d) {
        const auto folder = root / ("d" + std::to_string(d % 20)) / ("f" + std::to_string(d));
        std::filesystem::create_directories(folder);
        for (int f = 0; f < FilesPerFolder; ++f) {
            const std::string path = (folder / ("file" + std::to_string(f))).string();
            FILE* out = std::fopen(path.c_str(), "w");
            ASSERT_TRUE(out);
            std::fputs(f % 7 == 0 ? "some bytes" : "", out);
            std::fclose(out);
        }
    }
    StorageModel::Options options;
    options.home = root.string();
    StorageModel::Services services;
    services.toMain = [](std::function<void()> work) {
        QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
    };
    StorageModel storage(options, services);
    ReduceMotion motion { QDBusConnection(QStringLiteral("no-bus")) };
    SpaceLensView view(lensEnvironment(storage, options, motion));
    view.resize(1400, 1000);
    view.show();
    int paints = 0;
    auto paintNow = [&] {
        view.map()->grab();
        ++paints;
    };
    std::vector<Connection> connections;
    for (Signal<>* signal : { &storage.lensChanged(), &storage.lensPreviewChanged(), &storage.scanningChanged() })
        connections.push_back(signal->connect(paintNow));
    auto runScan = [&](const std::function<void()>& start, const std::string& expectedRoot) {
        start();
        QElapsedTimer timer;
        timer.start();
        QElapsedTimer sincePaint;
        sincePaint.start();
        while (!(storage.isIdle() && storage.lens() && storage.lens()->root == expectedRoot)
            && timer.elapsed() < 240000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // The whole screen as a frame would paint it, a few dozen times a second.
            if (sincePaint.elapsed() >= 30) {
                view.grab();
                sincePaint.restart();
            }
        }
        ASSERT_TRUE(storage.isIdle());
        ASSERT_TRUE(storage.lens());
        ASSERT_EQ(storage.lens()->root, expectedRoot);
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        view.grab();
    };
    const std::string home = std::filesystem::canonical(root).string();
    runScan([&] { storage.openFolders({ home }); }, home);
    EXPECT_GE(storage.lens()->tree.nodeCount(), size_t(Folders * FilesPerFolder));
    EXPECT_EQ(view.map()->snapshot(), storage.lens().get());
    runScan([&] { storage.rescanLensRoot(); }, home);
    const std::string inside = home + "/d3";
    runScan([&] { storage.openFolders({ inside }); }, inside);
    EXPECT_EQ(view.currentPath(), inside);
    EXPECT_GT(paints, 6);
}

// Once a scan has walked everything, the preview on screen holds only what the map and the
// list show while the result is built: the map stays as it was.
TEST(SpaceLensView, AtTheWalksEndThePreviewKeepsWhatTheScreenShows)
{
    test::TempDir dir;
    const std::string root = dir.path().string();
    std::atomic<bool> walkOver = false, released = false;
    StorageModel::Options options;
    options.home = (dir.path() / "home").string();
    StorageModel::Services services;
    services.lensScanner = [&](const std::string& scanned, bool, const std::set<std::string>&,
                               const StorageModel::Progress&, const std::shared_ptr<LensScanFeed>& feed,
                               std::stop_token stop) {
        LensScanRequest request;
        LensScanFeed::bind(feed, request);
        std::vector<std::pair<std::string, uint64_t>> entries;
        for (int i = 0; i < 6; ++i) {
            const std::string top = "t" + std::to_string(i) + "/";
            entries.push_back({ top, 0 });
            for (int j = 0; j < 5; ++j) {
                const std::string deep = top + "m" + std::to_string(j) + "/l/d/";
                for (const std::string& folder : { top + "m" + std::to_string(j) + "/", top + "m" + std::to_string(j) + "/l/", deep })
                    entries.push_back({ folder, 0 });
                entries.push_back({ deep + "e/", 0 });
                entries.push_back({ deep + "e/f", uint64_t(1000 * (i + 1) + j) });
            }
        }
        // Without disk figures the rings share the whole circle.
        SpaceLensSnapshot preview = test::lensTestSnapshot(scanned, entries, false);
        preview.isPreview = true;
        feed->publish(std::move(preview));
        while (!walkOver && !stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        request.walkEnded();
        while (!released && !stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        StorageScanResult result;
        result.lens = test::lensTestSnapshot(scanned, entries, false);
        return result;
    };
    onQtMain(services);
    StorageModel storage(options, services);
    ReduceMotion motion { QDBusConnection(QStringLiteral("no-bus")) };
    motion.setReduceMotion(true);
    SpaceLensView view(lensEnvironment(storage, options, motion));
    view.resize(1100, 900);
    view.show();
    storage.setLensRoot(root);
    storage.setLensShowingLocations(false);
    storage.startLensScan();
    ASSERT_TRUE(pumpUntil([&] { return storage.lensPreview() && view.map()->snapshot() == storage.lensPreview().get(); }));
    const SharedLensSnapshot whole = storage.lensPreview();
    const auto map = view.map()->segments();
    ASSERT_GT(std::count_if(map.begin(), map.end(), [](const auto& s) { return s.depth == 4; }), 0) << "four rings";

    walkOver = true;
    ASSERT_TRUE(pumpUntil([&] { return storage.lensPreview() != whole; }));
    EXPECT_LT(storage.lensPreview()->tree.nodeCount(), whole->tree.nodeCount());
    EXPECT_FALSE(storage.lensPreview()->node(root + "/t0/m0/l/d/e")) << "below the rings";
    EXPECT_EQ(view.map()->snapshot(), storage.lensPreview().get()) << "the map let go of the whole preview";
    EXPECT_EQ(view.map()->segments(), map);
    EXPECT_EQ(storage.scanning(), DiskSection::spaceLens);

    released = true;
    ASSERT_TRUE(pumpUntil([&] { return storage.isIdle() && storage.lens(); }));
    EXPECT_TRUE(storage.lens()->node(root + "/t0/m0/l/d/e/f"));
}

// The program opened on a folder shows that folder's scan from the window's first frame: the
// list of locations stood there until the scan's first preview came, some 170 ms.
TEST(SpaceLensView, AHandedFolderShowsItsScanBeforeItsFirstPreview)
{
    test::TempDir dir;
    const std::string handed = std::filesystem::canonical(dir.path()).string();
    std::atomic<bool> started = false, released = false, fails = false;
    StorageModel::Options options;
    options.home = (dir.path() / "home").string();
    StorageModel::Services services;
    services.lensScanner = [&](const std::string& scanned, bool, const std::set<std::string>&,
                               const StorageModel::Progress&, const std::shared_ptr<LensScanFeed>&, std::stop_token stop) {
        started = true;
        while (!released && !stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (fails)
            throw std::runtime_error("The folder went away.");
        StorageScanResult result;
        result.lens = test::lensTestSnapshot(scanned, { { "a", 100 } });
        return result;
    };
    onQtMain(services);
    StorageModel storage(options, services);
    ReduceMotion motion { QDBusConnection(QStringLiteral("no-bus")) };
    motion.setReduceMotion(true);

    // As at start-up: the folder is handed over before the window is made.
    storage.openFolders({ handed });
    SpaceLensView view(lensEnvironment(storage, options, motion));
    view.resize(1100, 900);
    view.show();
    EXPECT_FALSE(view.showsLocations()) << "the first frame";
    ASSERT_TRUE(pumpUntil([&] { return started && storage.scanning() == DiskSection::spaceLens; }));
    EXPECT_FALSE(storage.shownLens());
    EXPECT_FALSE(view.showsLocations()) << "scanning, nothing to show yet";
    // The way back to the list still leads there.
    storage.setLensShowingLocations(true);
    EXPECT_TRUE(view.showsLocations());
    storage.setLensShowingLocations(false);
    released = true;
    ASSERT_TRUE(pumpUntil([&] { return storage.isIdle() && storage.lens(); }));
    EXPECT_FALSE(view.showsLocations());
    EXPECT_EQ(view.currentPath(), handed);

    // A handed folder whose scan fails leaves the list in sight, with nothing else to show.
    StorageModel failing(options, services);
    started = released = false;
    fails = true;
    failing.openFolders({ handed });
    SpaceLensView failed(lensEnvironment(failing, options, motion));
    ASSERT_TRUE(pumpUntil([&] { return started.load(); }));
    released = true;
    ASSERT_TRUE(pumpUntil([&] { return failing.isIdle(); }));
    EXPECT_FALSE(failing.shownLens());
    EXPECT_TRUE(failed.showsLocations());
}

// The tray, the review and the removal report one size: the map's, on whichever basis it shows.
TEST(SpaceLensView, TheTrayAndTheReviewUseTheMapsSizeBasis)
{
    LensScreen s;
    auto snapshot = test::lensTestSnapshot(s.root(), { { "a.bin", 18'000'000 }, { "b/", 0 }, { "b/c.bin", 1'000 } });
    for (const char* name : { "/a.bin", "/b/c.bin" }) {
        SpaceLensNode* node = snapshot.tree.node(s.root() + name);
        node->packed.total = node->bytes * 2 + 4096;
        node->packed.setData(node->packed.total);
    }
    snapshot.recountAllocations();
    s.storage->setLens(std::move(snapshot));
    s.settle();
    ASSERT_TRUE(s.storage->selectLensPath({ s.root() + "/a.bin", s.root() + "/b/c.bin" }));
    s.settle();
    ASSERT_EQ(s.storage->lensSelectionItems().size(), 2u);
    const auto& lens = *s.storage->lens();
    for (LensSizeBasis basis : { LensSizeBasis::allocated, LensSizeBasis::logical }) {
        SCOPED_TRACE(rawValue(basis));
        s.storage->setLensSizeBasis(basis);
        s.settle();
        const uint64_t expected
            = sizeOn(*lens.node(s.root() + "/a.bin"), basis) + sizeOn(*lens.node(s.root() + "/b/c.bin"), basis);
        uint64_t listed = 0;
        for (const auto& item : s.storage->lensSelectionItems())
            listed += item.bytes;
        EXPECT_EQ(listed, expected);
        EXPECT_TRUE(s.view->findChild<LensTray*>()->detailText().endsWith(QString::fromStdString(bytesText(double(expected), true))))
            << s.view->findChild<LensTray*>()->detailText().toStdString();
    }
    EXPECT_NE(sizeOn(*lens.node(s.root() + "/a.bin"), LensSizeBasis::allocated),
        sizeOn(*lens.node(s.root() + "/a.bin"), LensSizeBasis::logical));
}

// Hostile names show as written everywhere the lens shows them: a direction
// override and a line break as visible marks, "&" as itself, never a mnemonic,
// and never markup.
TEST(SpaceLensView, NamesShowAsWrittenOnTheRingTheListingAndTheCrumbs)
{
    LensScreen s;
    const std::string root = s.root();
    const std::string reversed = "rlo\u202Etxt.exe";
    const std::string twoLines = "notes\nsecret.txt";
    const std::string ampersand = "Tom & Jerry";
    auto snapshot = test::lensTestSnapshot(root,
        { { reversed + "/", 0 }, { reversed + "/a", 5000 }, { twoLines, 4000 }, { ampersand + "/", 0 },
            { ampersand + "/<b>bold", 3000 } });
    snapshot.diskUsage.reset();
    s.storage->setLens(std::move(snapshot));
    s.settle();

    const auto& model = s.view->listing()->model();
    QStringList shown;
    QStringList tips;
    for (int i = 0; i < model.rowCount(); ++i) {
        shown << model.data(model.index(i), Qt::DisplayRole).toString();
        const QString tip = model.data(model.index(i), Qt::ToolTipRole).toString();
        QTextDocument rendered;
        if (Qt::mightBeRichText(tip))
            rendered.setHtml(tip);
        else
            rendered.setPlainText(tip);
        tips << rendered.toPlainText();
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("rlo\uFFFDtxt.exe"))) << shown.join('|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("notes\uFFFDsecret.txt"))) << shown.join('|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Tom & Jerry")));
    EXPECT_TRUE(tips.contains(QString::fromStdString(root) + QStringLiteral("/Tom & Jerry")))
        << tips.join('|').toStdString();
    EXPECT_TRUE(tips.contains(QString::fromStdString(root) + QStringLiteral("/rlo\uFFFDtxt.exe")));
    for (const QString& text : shown + tips) {
        EXPECT_FALSE(text.contains(QChar(0x202E)));
        EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    }
    // What the ring says of each segment, which its painted labels share.
    for (const auto& segment : s.view->mapSegments()) {
        const QString label = sunburstSegmentLabel(segment, &*s.storage->shownLens(), {}, {});
        EXPECT_FALSE(label.contains(QChar(0x202E))) << label.toStdString();
        EXPECT_FALSE(label.contains(QLatin1Char('\n'))) << label.toStdString();
    }

    s.view->enterFolder(root + "/" + ampersand);
    s.settle();
    QPushButton* crumb = nullptr;
    for (QPushButton* b : s.view->findChildren<QPushButton*>())
        if (b->text().contains(QStringLiteral("Jerry")))
            crumb = b;
    ASSERT_TRUE(crumb);
    EXPECT_EQ(crumb->text(), QStringLiteral("Tom && Jerry")) << "shows one \"&\" and gives no Alt key";
    EXPECT_TRUE(QKeySequence::mnemonic(crumb->text()).isEmpty());
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), QStringLiteral("<b>bold"));
}

// The rings take the height the screen has left under what stands above them, so the
// whole map shows without scrolling; with room to spare they keep their own height, and
// with very little they keep enough for a label on every ring and the page scrolls.
TEST(SpaceLensView, TheMapFitsTheRoomLeftOnScreen)
{
    LensScreen s;
    enum class Room { roomy, fits, cramped };
    struct Case {
        int height;
        Room room;
    };
    for (const Case c : { Case { 2000, Room::roomy }, Case { 580, Room::fits }, Case { 500, Room::cramped },
             Case { 2000, Room::roomy } }) {
        SCOPED_TRACE(c.height);
        s.view->resize(1800, c.height);
        for (int i = 0; i < 3; ++i) {
            s.settle();
            QTest::qWait(5);
        }
        const auto scroll = s.view->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        const QWidget* map = s.view->map();
        const int bottom = map->mapTo(scroll->viewport(), QPoint(0, map->height())).y();
        switch (c.room) {
        case Room::roomy:
            EXPECT_EQ(map->height(), 405);
            break;
        case Room::fits:
            EXPECT_LT(map->height(), 405);
            EXPECT_GE(map->height(), 340);
            EXPECT_LE(bottom, scroll->viewport()->height());
            break;
        case Room::cramped:
            EXPECT_EQ(map->height(), 340);
            EXPECT_GT(bottom, scroll->viewport()->height());
            EXPECT_GT(SunburstGeometry::of(QSizeF(map->size()), 1).ringWidth, 10.5 + 9) << "a ring holds its label";
            break;
        }
    }
}

namespace {

void pressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(target, &press);
}

QAction* menuAction(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Runs `open` and hands the menu it shows to `inspect` before closing it.
void withMenu(const std::function<void()>& open, const std::function<void(QMenu*)>& inspect)
{
    bool seen = false;
    QTimer::singleShot(50, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto menu = qobject_cast<QMenu*>(w); menu && menu->isVisible()) {
                seen = true;
                inspect(menu);
                menu->close();
            }
    });
    open();
    EXPECT_TRUE(seen);
}

} // namespace

// One preview serves the space key, a click on a file, both menus and the inspector; a
// folder, or a file the scan could not measure, is never previewed.
TEST(SpaceLensView, PreviewsAFileFromEveryPlaceItShows)
{
    LensScreen s;
    PreviewRecorder recorder;
    const std::string iso = s.root() + "/Downloads/debian-12.iso";
    s.storage->openLensFolder(s.root() + "/Downloads");
    s.settle();

    // A click on a file's row previews it and makes it the inspected, focused item.
    s.view->listing()->clicked(iso);
    s.settle();
    ASSERT_EQ(recorder.previewed, std::vector<std::string> { iso });
    EXPECT_EQ(s.storage->lensFocused(), iso);

    // Space previews what the inspector shows and changes nothing.
    pressKey(s.view.get(), Qt::Key_Space);
    EXPECT_EQ(recorder.previewed.size(), 2u);
    // The inspector's button.
    auto preview = [&] {
        for (auto b : s.view->inspector()->findChildren<QPushButton*>())
            if (b->text() == "Preview")
                return b;
        return static_cast<QPushButton*>(nullptr);
    }();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->toolTip(), "Preview \u00b7 Space");
    preview->click();
    EXPECT_EQ(recorder.previewed.size(), 3u);

    // The listing's menu and the map's menu.
    withMenu([&] { s.view->listing()->contextMenu(iso, QPoint(10, 10)); },
        [&](QMenu* menu) {
            ASSERT_NE(menuAction(menu, "Preview"), nullptr);
            menuAction(menu, "Preview")->trigger();
        });
    EXPECT_EQ(recorder.previewed.size(), 4u);
    const auto& segments = s.view->map()->segments();
    auto segment = std::find_if(segments.begin(), segments.end(), [&](const auto& g) { return g.path == iso; });
    ASSERT_NE(segment, segments.end());
    withMenu([&] { s.view->map()->contextMenu(*segment, QPoint(10, 10)); },
        [&](QMenu* menu) {
            ASSERT_NE(menuAction(menu, "Preview"), nullptr);
            ASSERT_NE(menuAction(menu, "Select for Removal"), nullptr);
            EXPECT_EQ(menuAction(menu, "Select for Removal")->toolTip(), "Add to Selected files for review");
            menuAction(menu, "Preview")->trigger();
        });
    EXPECT_EQ(recorder.previewed.size(), 5u);
    EXPECT_TRUE(s.view->map()->isPreviewable(iso));

    // A folder is inspected, not previewed; Space on it is left to others.
    s.storage->setLensFocused(std::nullopt);
    s.view->setHovered(s.root() + "/Downloads");
    s.settle();
    EXPECT_FALSE(s.view->handleScreenKey(Qt::Key_Space, {}));
    EXPECT_FALSE(s.view->map()->isPreviewable(s.root() + "/Downloads"));
    EXPECT_EQ(recorder.previewed.size(), 5u);
}

// What a listing row shows of its item, and whether its checkbox can be ticked.
TEST(SpaceLensView, ListingRowsShowTheirItemsState)
{
    LensScreen s;
    const std::string downloads = s.root() + "/Downloads";
    const std::string iso = downloads + "/debian-12.iso";
    const std::string notes = downloads + "/notes.txt";
    s.storage->openLensFolder(downloads);
    s.settle();
    auto rowOf = [&](const std::string& path) {
        const auto& rows = s.view->listing()->model().rows();
        auto it = std::find_if(rows.begin(), rows.end(), [&](const LensListingRow& r) { return r.path == path; });
        return it == rows.end() ? LensListingRow {} : *it;
    };
    EXPECT_EQ(rowOf(iso).sizeText, bytesText(4'000'000'000.0, true));
    EXPECT_TRUE(rowOf(iso).checkEnabled);
    EXPECT_EQ(rowOf(iso).checkTip, "Add to Selected files for review");

    // Ticked through the row's checkbox.
    s.view->listing()->checked(iso, true);
    s.settle();
    EXPECT_TRUE(s.storage->lensSelected().count(iso));
    EXPECT_TRUE(rowOf(iso).selected);

    // Deleted since the scan: struck through, and no longer selectable.
    s.storage->applyLensChanges({ LensChange { notes, std::nullopt } });
    s.settle();
    EXPECT_TRUE(rowOf(notes).missing);
    EXPECT_FALSE(rowOf(notes).checkEnabled);
    EXPECT_EQ(rowOf(notes).checkTip, "Deleted or moved since the scan. Rescan this folder.");
    EXPECT_EQ(s.view->selectionBlockedReason(notes), "Deleted or moved since the scan. Rescan this folder.");

    // Ignored: the excluded reason.
    s.storage->ignorePath(iso);
    s.settle();
    EXPECT_EQ(s.view->selectionBlockedReason(iso), "This folder or its contents are excluded.");
}

TEST(SpaceLensView, TheBannerCountsWhatChangedSinceTheScan)
{
    struct Case {
        std::size_t missing, changed;
        const char* text;
    };
    for (const Case c : { Case { 0, 0, "" },
             Case { 1, 0, "\u27f3 1 item deleted or moved since the scan. Rescan Folder (Ctrl+R) updates sizes." },
             Case { 3, 2,
                 "\u27f3 3 items deleted or moved \u00b7 2 folders changed since the scan. Rescan Folder (Ctrl+R) updates "
                 "sizes." },
             Case { 0, 1, "\u27f3 1 folder changed since the scan. Rescan Folder (Ctrl+R) updates sizes." } })
        EXPECT_EQ(lensChangedText(c.missing, c.changed).toStdString(), c.text);
}

// Item facts that stand in for a size.
TEST(SpaceLensView, SizeTextsOfItemsWithoutAPlainSize)
{
    LensScreen s;
    EXPECT_EQ(s.view->sizeText(nullptr), "\u2014");
    SpaceLensNode shared = test::lensTestFile(5000, 900);
    shared.bits |= SpaceLensNode::SharedBlocks;
    shared.allocatedBytes = 0;
    EXPECT_EQ(s.view->sizeText(&shared), "Shared");
    s.storage->setLensSizeBasis(LensSizeBasis::logical);
    EXPECT_EQ(s.view->sizeText(&shared), bytesText(5000, true));
    SpaceLensNode link = test::lensTestFile(0, 901);
    link.stamp.mode = S_IFLNK | 0777;
    link.bits |= SpaceLensNode::InspectionOnly;
    EXPECT_EQ(s.view->sizeText(&link), "Link");
    SpaceLensNode volume = test::lensTestFolder();
    volume.bits |= SpaceLensNode::InspectionOnly | SpaceLensNode::OtherVolume;
    EXPECT_EQ(s.view->sizeText(&volume), "Separate volume");
    SpaceLensNode online = test::lensTestFile(0, 902);
    online.bits |= SpaceLensNode::InspectionOnly;
    EXPECT_EQ(s.view->sizeText(&online), "Not local");
    for (const auto& [mode, text] : { std::pair { S_IFIFO, "Pipe" }, std::pair { S_IFSOCK, "Socket" },
             std::pair { S_IFCHR, "Device" }, std::pair { S_IFBLK, "Device" } }) {
        SpaceLensNode special = test::lensTestFile(0, 903);
        special.stamp.mode = uint16_t(mode | 0644);
        special.bits |= SpaceLensNode::InspectionOnly;
        EXPECT_EQ(s.view->sizeText(&special), text);
    }
    SpaceLensNode partial = test::lensTestFolder(false);
    partial.bytes = 2000;
    EXPECT_EQ(s.view->sizeText(&partial), "\u2265 " + bytesText(2000, true));
}

// The tray opens on a taken drop and lists each item with the way to show it in the
// map, preview it and take it out.
TEST(SpaceLensView, TheTrayListsItsItemsWithTheirActions)
{
    LensScreen s;
    // A scan with hidden items, so that a whole folder may be selected.
    auto withHidden = test::lensTestHome(s.root());
    withHidden.includesHidden = true;
    withHidden.diskUsage.reset();
    s.storage->setLens(std::move(withHidden));
    s.settle();
    PreviewRecorder recorder;
    auto tray = s.view->findChild<LensTray*>();
    ASSERT_NE(tray, nullptr);
    EXPECT_FALSE(tray->expanded());
    const std::string iso = s.root() + "/Downloads/debian-12.iso";
    const std::string music = s.root() + "/Videos/Talks";
    ASSERT_TRUE(tray->takeDropped(iso));
    s.settle();
    EXPECT_TRUE(tray->expanded()) << "a taken drop opens the tray";
    EXPECT_FALSE(tray->takeDropped("relative/path"));
    ASSERT_TRUE(s.storage->selectLensPath({ music })) << s.view->selectionBlockedReason(music).value_or("none");
    s.settle();
    EXPECT_EQ(tray->builtRows(), 2);
    EXPECT_TRUE(tray->detailText().startsWith("2 \u00b7 "));

    auto button = [&](const QString& name) {
        for (auto b : tray->findChildren<QToolButton*>())
            if (b->accessibleName() == name && b->isVisible())
                return b;
        return static_cast<QToolButton*>(nullptr);
    };
    ASSERT_NE(button("Preview debian-12.iso"), nullptr);
    button("Preview debian-12.iso")->click();
    EXPECT_EQ(recorder.previewed, std::vector<std::string> { iso });
    ASSERT_NE(button("Inspect contents of Talks"), nullptr);
    button("Inspect contents of Talks")->click();
    s.settle();
    EXPECT_EQ(s.view->currentPath(), music);

    // Showing the file in the map moves to its folder and focuses it there.
    for (auto b : tray->findChildren<QToolButton*>())
        if (b->toolTip() == "Show this item in the map" && b->findChild<KitLabel*>()
            && b->findChildren<KitLabel*>().front()->fullText() == "debian-12.iso")
            b->click();
    s.settle();
    EXPECT_EQ(s.view->currentPath(), s.root() + "/Downloads");
    EXPECT_EQ(s.storage->lensFocused(), iso);

    ASSERT_NE(button("Remove debian-12.iso from selection"), nullptr);
    button("Remove debian-12.iso from selection")->click();
    s.settle();
    EXPECT_FALSE(s.storage->lensSelected().count(iso));
    EXPECT_EQ(tray->builtRows(), 1);

    // Review asks for removal under the tray's own title.
    for (auto b : tray->findChildren<QPushButton*>())
        if (b->text() == "Review Removal")
            b->click();
    ASSERT_TRUE(s.storage->removalRequest());
    EXPECT_EQ(s.storage->removalRequest()->title, "Review Storage Explorer items");
}

// The location bar asks "pinned" of the real folder: a link to a pinned folder is that pin.
TEST(SpaceLensView, APinnedFolderReachedThroughALinkReadsAsPinned)
{
    LensScreen s;
    std::filesystem::create_directories(s.dir.path() / "real");
    std::filesystem::create_directory_symlink(s.dir.path() / "real", s.dir.path() / "link");
    const std::string real = std::filesystem::canonical(s.dir.path() / "real").string();
    auto pinLabel = [&] {
        for (QPushButton* b : s.view->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Unpin") || b->text() == QStringLiteral("Pin Folder"))
                return b->text();
        return QString();
    };
    s.storage->setLensRoot((s.dir.path() / "link").string());
    s.settle();
    EXPECT_EQ(pinLabel(), QStringLiteral("Pin Folder"));
    s.storage->togglePinnedFolder((s.dir.path() / "link").string());
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.storage->lensPinnedPaths() == std::vector<std::string> { real }; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pinLabel() == QStringLiteral("Unpin"); }, 10000))
        << "the link's target is pinned";
    s.storage->setLensRoot(real);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pinLabel() == QStringLiteral("Unpin"); }, 10000));
    s.storage->setLensRoot(s.root());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pinLabel() == QStringLiteral("Pin Folder"); }, 10000));
}

// Each crumb names the folder it opens; only the current one is drawn as the place the map is.
TEST(SpaceLensView, CrumbsSayWhichFolderTheyOpen)
{
    LensScreen s;
    const std::string talks = s.root() + "/Videos/Talks";
    s.view->enterFolder(s.root() + "/Videos");
    s.settle();
    s.view->enterFolder(talks);
    s.settle();
    std::vector<QPushButton*> crumbs;
    for (QPushButton* b : s.view->findChildren<QPushButton*>())
        if (b->accessibleName().startsWith(QStringLiteral("Open ")) && b->isVisibleTo(s.view.get()))
            crumbs.push_back(b);
    ASSERT_EQ(crumbs.size(), 3u);
    std::sort(crumbs.begin(), crumbs.end(),
        [](QPushButton* a, QPushButton* b) { return a->accessibleName().size() < b->accessibleName().size(); });
    EXPECT_EQ(crumbs[0]->accessibleName(), QStringLiteral("Open ") + QString::fromStdString(s.root()));
    EXPECT_EQ(crumbs[2]->accessibleName(), QStringLiteral("Open ") + QString::fromStdString(talks));
    EXPECT_EQ(crumbs[2]->text(), QStringLiteral("Talks"));
    EXPECT_TRUE(crumbs[2]->font().bold() || crumbs[2]->font().weight() >= QFont::DemiBold);
    EXPECT_LT(crumbs[0]->font().weight(), QFont::DemiBold);
    for (QPushButton* crumb : crumbs)
        EXPECT_FALSE(crumb->icon().isNull()) << crumb->accessibleName().toStdString();

    crumbs[2]->click(); // the current folder: nothing moves
    EXPECT_EQ(s.storage->lensPath(), talks);
    crumbs[0]->click();
    s.settle();
    EXPECT_EQ(s.view->currentPath(), s.root());
}

// "Resume Scan" is offered only for a scan that opening the disk would bring back.
TEST(SpaceLensView, ADiskRowOffersToResumeOnlyAScanThatWouldBeRestored)
{
    LensScreen s;
    VolumeInfo disk { "Backup", "/media/backup", 2'000'000'000'000, 500'000'000'000, 500'000'000'000, false };
    s.view->setVolumesForTesting({ { disk, s.root() } });
    auto label = [&] {
        s.storage->setLensShowingLocations(true);
        s.view->locationList()->rebuild();
        s.settle();
        for (QAbstractButton* b : s.view->locationList()->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(s.view->locationList()) && b->accessibleName().contains(QStringLiteral("Backup")))
                return b->accessibleName().section(QLatin1Char(' '), 0, 0);
        return QString();
    };
    auto scan = [&](bool hidden) {
        s.nextLens = test::lensTestHome(s.root());
        s.nextLens->includesHidden = hidden;
        s.storage->setLensRoot(s.root());
        s.storage->startLensScan();
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.storage->isIdle() && s.storage->lens()
                                                 && s.storage->lens()->includesHidden == hidden; },
            10000));
    };
    // A scan of that disk made without hidden items is remembered, yet disks open with them.
    scan(false);
    ASSERT_TRUE(s.storage->lensRememberedDates().count(s.root()));
    EXPECT_EQ(label(), QStringLiteral("Scan"));
    scan(true);
    EXPECT_EQ(label(), QStringLiteral("Resume"));
    s.storage->ignorePath(s.root() + "/Music");
    EXPECT_EQ(label(), QStringLiteral("Scan")) << "scanned before the exclusion: it would be scanned again";
}

TEST(SpaceLensView, ADraggedItemCarriesTheSymbolOfItsKind)
{
    const QImage folder = lensDragImage(true, Qt::black, 1).toImage();
    const QImage file = lensDragImage(false, Qt::black, 1).toImage();
    const QImage sharp = lensDragImage(false, Qt::black, 2).toImage();
    EXPECT_EQ(folder.size(), QSize(LensDragImageSize, LensDragImageSize));
    EXPECT_EQ(sharp.size(), QSize(LensDragImageSize, LensDragImageSize) * 2);
    auto inked = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += qAlpha(image.pixel(x, y)) > 128;
        return n;
    };
    EXPECT_GT(inked(folder), 100);
    EXPECT_GT(inked(file), 100);
    EXPECT_NE(folder, file);
}

// Opening a folder and inspecting an item in it at once (as the tray's "show in map"
// does) leaves the item inspected: the folder's own reset does not come after it.
TEST(SpaceLensView, AnItemInspectedRightAfterOpeningItsFolderStaysInspected)
{
    LensScreen s;
    const std::string iso = s.root() + "/Downloads/debian-12.iso";
    s.view->enterFolder(s.root() + "/Downloads");
    s.view->inspectItem(iso);
    s.settle();
    EXPECT_EQ(s.view->currentPath(), s.root() + "/Downloads");
    bool shown = false;
    for (QLabel* label : s.view->inspector()->findChildren<QLabel*>())
        shown = shown || (label->isVisibleTo(s.view->inspector()) && label->text() == QStringLiteral("debian-12.iso"));
    EXPECT_TRUE(shown);
}

namespace {

// Lays the screen out at a size and lets the map take the room left to it.
void showAt(LensScreen& s, QSize size)
{
    s.view->resize(size);
    for (int i = 0; i < 4; ++i) {
        s.settle();
        QTest::qWait(5);
    }
}

QRect inViewport(const QWidget* widget, const QScrollArea* scroll)
{
    return QRect(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
}

} // namespace

// The room the screen has in a maximised window at 1920×1080 and at 1366×768 (under the
// window's bars and the storage sections), and in a smaller window, with the notes, two
// access gaps, the space accounting and the banner of changes all up: the whole map shows
// when the screen opens, and every panel is still there, beside it or under it.
TEST(SpaceLensView, TheWholeMapShowsInAMaximisedWindowWithEveryPanelUp)
{
    LensScreen s;
    auto home = test::lensTestHome(s.root());
    home.coverage.record(LensScanCoverage::Kind::permission, s.root() + "/Documents");
    home.coverage.record(LensScanCoverage::Kind::permission, s.root() + "/Music");
    home.issues = { "Couldn't read " + s.root() + "/.cache/mozilla: Permission denied" };
    s.storage->setLens(std::move(home));
    // A hidden-item setting other than the scan's puts up the note to scan again.
    s.storage->setLensShowHidden(true);
    StorageStamp fresh;
    fresh.mode = S_IFREG | 0644;
    fresh.inode = 4242;
    s.storage->applyLensChanges({ { s.root() + "/Downloads/notes.txt", std::nullopt },
        { s.root() + "/Documents/new-draft.odt", fresh } });
    s.settle();
    const auto scroll = s.view->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The gaps are named where the first screen shows them.
    const auto gapsNamedInView = [&] {
        for (const KitLabel* label : s.view->findChildren<KitLabel*>())
            if (label->isVisible() && label->fullText().startsWith("Some locations need access")
                && inViewport(label, scroll).bottom() <= scroll->viewport()->height())
                return true;
        return false;
    };

    struct Case {
        const char* screen;
        QSize room; // the screen's share of the window, under its bars
        bool panelsBeside;
    };
    for (const Case c : { Case { "1920x1080", QSize(1920, 870), true }, Case { "1366x768", QSize(1366, 555), true },
             Case { "a smaller window", QSize(1180, 555), false } }) {
        SCOPED_TRACE(c.screen);
        showAt(s, c.room);
        const QRect map = inViewport(s.view->map(), scroll);
        EXPECT_GE(map.top(), 0);
        EXPECT_LE(map.bottom(), scroll->viewport()->height()) << "the map ends below the fold";
        EXPECT_GE(map.height(), 340) << "a map too small to read";
        EXPECT_EQ(s.view->panelsBeside(), c.panelsBeside);
        EXPECT_TRUE(s.view->accessGaps()->isVisible());
        EXPECT_TRUE(s.view->spacePanel()->isVisible());
        EXPECT_TRUE(gapsNamedInView());
        const QRect panels = inViewport(s.view->panels(), scroll);
        if (c.panelsBeside) {
            EXPECT_GE(panels.left(), inViewport(s.view->listing(), scroll).right());
            EXPECT_LE(panels.right(), scroll->viewport()->width());
            EXPECT_LT(panels.top(), map.bottom());
        } else {
            EXPECT_GT(panels.top(), map.bottom());
        }
    }
}

// The first tick in the listing adds an item to the tray and changes the inspector: the rows
// and the tray's bar stay where they were, so the next click lands on the row aimed at.
TEST(SpaceLensView, TheFirstTickMovesNothingUnderThePointer)
{
    LensScreen s;
    const auto scroll = s.view->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    const std::string iso = s.root() + "/Downloads/debian-12.iso";
    s.storage->openLensFolder(s.root() + "/Downloads");
    struct Case {
        const char* screen;
        QSize size;
        bool trayOpen;
    };
    for (const Case c : { Case { "wide", QSize(1500, 900), false }, Case { "narrow", QSize(760, 1400), false },
             Case { "wide, the tray open", QSize(1500, 900), true }, Case { "narrow, the tray open", QSize(760, 1400), true } }) {
        SCOPED_TRACE(c.screen);
        s.storage->clearLensSelection();
        s.storage->setLensTrayExpanded(c.trayOpen);
        showAt(s, c.size);
        s.view->setHovered(iso);
        showAt(s, c.size);
        const QWidget* rows = s.view->listing()->findChild<QListView*>();
        ASSERT_NE(rows, nullptr);
        const QRect rowsBefore(rows->mapTo(s.view.get(), QPoint(0, 0)), rows->size());
        const QRect trayBefore = s.view->findChild<LensTray*>()->geometry();
        const int inspectorBefore = s.view->inspector()->height();
        s.view->listing()->checked(iso, true);
        showAt(s, c.size);
        ASSERT_EQ(s.storage->lensSelected().count(iso), 1u);
        EXPECT_EQ(QRect(rows->mapTo(s.view.get(), QPoint(0, 0)), rows->size()), rowsBefore);
        EXPECT_EQ(s.view->findChild<LensTray*>()->geometry(), trayBefore);
        EXPECT_EQ(s.view->inspector()->height(), inspectorBefore);
    }
}

// The screen's keys after a click on a crumb, which takes the crumbs away and makes them
// anew, and Space again once the preview it opened was closed with Escape.
TEST(SpaceLensView, KeysStillWorkAfterACrumbAndAfterThePreview)
{
    LensScreen s;
    s.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.view.get()));
    s.storage->openLensFolder(s.root() + "/Projects/tarnel");
    s.settle();
    QPushButton* crumb = nullptr;
    for (QPushButton* b : s.view->findChildren<QPushButton*>())
        if (b->isVisible() && b->accessibleName() == QString::fromStdString("Open " + s.root()))
            crumb = b;
    ASSERT_NE(crumb, nullptr);
    QTest::mouseClick(crumb, Qt::LeftButton);
    s.settle();
    ASSERT_EQ(s.view->currentPath(), s.root());
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr) << "the keyboard went nowhere";
    EXPECT_TRUE(focused == s.view.get() || s.view->isAncestorOf(focused));
    s.nextLens = test::lensTestHome(s.root());
    QTest::keyClick(focused, Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(pumpUntil([&] { return !s.scanned.empty(); })) << "Ctrl+R did nothing";

    // The in-app preview window, with no desktop previewer to ask.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    int previews = 0;
    setStoragePreviewHandler([&](const std::string& path, QWidget* from) {
        ++previews;
        StorageQuickLook::show(path, from);
    });
    const std::string notes = s.root() + "/Downloads/notes.txt";
    std::filesystem::create_directories(s.root() + "/Downloads");
    std::ofstream(notes) << "notes\n";
    ASSERT_TRUE(pumpUntil([&] { return s.storage->isIdle(); }));
    s.storage->openLensFolder(s.root() + "/Downloads");
    s.storage->setLensFocused(notes);
    s.settle();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(previews, 1);
    StoragePreviewWindow* window = StorageQuickLook::shared().window();
    EXPECT_TRUE(pumpUntil([&] { return window->isActiveWindow(); }));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(pumpUntil([&] {
        QWidget* now = QApplication::focusWidget();
        return s.view->isActiveWindow() && now && (now == s.view.get() || s.view->isAncestorOf(now));
    })) << "the keyboard did not come back to the screen";
    if (QWidget* now = QApplication::focusWidget())
        QTest::keyClick(now, Qt::Key_Space);
    EXPECT_EQ(previews, 2);
    window->close();
    setStoragePreviewHandler({});
    if (!bus.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}
