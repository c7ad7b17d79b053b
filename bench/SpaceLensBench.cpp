// The space lens's figures, on a generated scan of 1,000,000 items:
// - the location list rebuilt with 40 volumes, 200 pinned folders and 20 background
//   scans (goal: under 8 ms on the main thread), when nothing on it changed, when one
//   disk's free space did, and built for the first time;
// - entering a folder of 100,000 children: the listing and the rings rebuilt (goal:
//   under 50 ms), and one stepped key in that listing (goal: under 4 ms);
// - the ring layout on entering the root and that folder (goal: under 50 ms each);
// - the paint of a resting, a hover and a transition frame of the map at 800 × 800
//   (goal: each under 16 ms). Run once as is and once with QT_SCALE_FACTOR=2 for 2×.
#include "platform/UserDefaults.h"
#include "platform/desktop/ReduceMotion.h"
#include "storage/StorageModel.h"
#include "support/TempDir.h"
#include "ui/lens/LensListing.h"
#include "ui/lens/LensLocationList.h"
#include "ui/lens/LensTestSnapshot.h"
#include "ui/lens/SpaceLensView.h"
#include "ui/lens/SunburstView.h"

#include <QApplication>
#include <QDBusConnection>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace tarnel;

namespace {

QApplication& lensBenchApplication()
{
    static int argc = 1;
    static char name[] = "SpaceLensBench";
    static char* argv[] = { name, nullptr };
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the widgets the benchmarks keep in statics outlive main, and tearing
    // the application down under them crashes at exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

const std::string LensBenchRoot = "/home/ada";
const std::string LensBenchBig = "/home/ada/big";

// 900 folders of 1,000 files and one folder of 100,000: a million items.
const SpaceLensSnapshot& lensBenchSnapshot()
{
    static const SpaceLensSnapshot snapshot = [] {
        std::vector<std::pair<std::string, uint64_t>> entries;
        entries.reserve(1'001'000);
        entries.push_back({ "big/", 0 });
        for (int i = 0; i < 100'000; ++i)
            entries.push_back({ "big/item-" + std::to_string(i) + ".bin", uint64_t(1'000 + (i * 7919) % 5'000'000) });
        for (int f = 0; f < 900; ++f) {
            const std::string folder = "f" + std::to_string(f % 30) + "/g" + std::to_string(f);
            if (f < 30)
                entries.push_back({ "f" + std::to_string(f) + "/", 0 });
            entries.push_back({ folder + "/", 0 });
            for (int i = 0; i < 1'000; ++i)
                entries.push_back({ folder + "/file-" + std::to_string(i), uint64_t(4'096 * (1 + (i * 31 + f) % 900)) });
        }
        auto s = test::lensTestSnapshot(LensBenchRoot, entries);
        s.diskUsage->total = 4'000'000'000'000;
        s.diskUsage->free = 1'000'000'000'000;
        s.diskUsage->available = 1'000'000'000'000;
        return s;
    }();
    return snapshot;
}

struct LensBenchScreen {
    test::TempDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<StorageModel> storage;
    ReduceMotion motion { QDBusConnection(QStringLiteral("no-bus")) };
    std::unique_ptr<SpaceLensView> view;

    LensBenchScreen(bool withScan, int pins)
    {
        lensBenchApplication();
        defaults = std::make_unique<UserDefaults>(dir.path() / "defaults.json");
        std::vector<std::string> pinned;
        for (int i = 0; i < pins; ++i)
            pinned.push_back("/srv/projects/pinned folder number " + std::to_string(i));
        defaults->set("storagePinnedFolders", pinned);
        StorageModel::Options options;
        options.home = LensBenchRoot;
        options.defaults = defaults.get();
        StorageModel::Services services;
        // Background scans stay queued: nothing posted back is ever run.
        services.toMain = [](std::function<void()>) {};
        services.lensDevice = [](const std::string& root) { return LensDevice { root, false }; };
        storage = std::make_unique<StorageModel>(options, services);
        SpaceLensView::Environment env;
        env.storage = storage.get();
        env.home = LensBenchRoot;
        env.downloads = LensBenchRoot + "/Downloads";
        motion.setReduceMotion(true);
        env.reduceMotion = &motion;
        view = std::make_unique<SpaceLensView>(env);
        view->resize(1200, 1000);
        if (withScan) {
            storage->setLensRoot(LensBenchRoot);
            storage->setLens(lensBenchSnapshot());
            storage->setLensShowingLocations(false);
        }
        view->show();
        QCoreApplication::processEvents();
    }
};

std::vector<ResolvedVolume> locationBenchVolumes(int64_t firstAvailable)
{
    std::vector<ResolvedVolume> volumes;
    for (int i = 0; i < 40; ++i) {
        const std::string path = "/media/ada/volume-" + std::to_string(i);
        const int64_t available = i == 0 ? firstAvailable : int64_t(100'000'000'000) * (1 + i % 9);
        volumes.push_back({ VolumeInfo { "External & backup drive " + std::to_string(i), path, 2'000'000'000'000,
                                available, i % 3 == 0 },
            path });
    }
    return volumes;
}

// What changes between two rebuilds of the page: nothing (the model changed elsewhere, the
// common case), one disk's free space, or everything (the page built for the first time).
enum class LocationChange { none, oneDisk, all };

void BM_LocationList(benchmark::State& state, LocationChange change)
{
    LensBenchScreen screen(false, 200);
    screen.view->setVolumesForTesting(locationBenchVolumes(100'000'000'000));
    for (int i = 0; i < 20; ++i)
        screen.storage->startBackgroundLensScan("/media/ada/volume-" + std::to_string(i) + "/data");
    LensLocationList* list = screen.view->locationList();
    list->rebuild();
    int64_t available = 100'000'000'000;
    for (auto _ : state) {
        if (change == LocationChange::all) {
            auto fresh = std::make_unique<LensLocationList>(
                *screen.storage, LensLocationList::Places { LensBenchRoot, LensBenchRoot + "/Downloads" });
            fresh->setVolumes(locationBenchVolumes(available));
            benchmark::DoNotOptimize(fresh->children().size());
            state.PauseTiming();
            fresh.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state.ResumeTiming();
        } else if (change == LocationChange::oneDisk) {
            available += 1'000'000'000;
            list->setVolumes(locationBenchVolumes(available)); // rebuilds
            state.PauseTiming();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state.ResumeTiming();
        } else {
            list->rebuild();
        }
        benchmark::DoNotOptimize(list->children().size());
    }
    state.counters["pins"] = double(screen.storage->lensPinnedPaths().size());
    state.counters["background"] = double(screen.storage->lensBackgroundScans().size());
}
BENCHMARK_CAPTURE(BM_LocationList, unchanged, LocationChange::none)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LocationList, oneDiskChanged, LocationChange::oneDisk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LocationList, firstBuild, LocationChange::all)->Unit(benchmark::kMillisecond);

void BM_EnterFolderOfOneHundredThousand(benchmark::State& state)
{
    LensBenchScreen screen(true, 0);
    for (auto _ : state) {
        screen.view->enterFolder(LensBenchBig);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(screen.view->listing()->model().total());
        state.PauseTiming();
        screen.view->enterFolder(LensBenchRoot);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["children"] = double(screen.view->listing()->model().total());
}
BENCHMARK(BM_EnterFolderOfOneHundredThousand)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SteppedKeyInOneHundredThousand(benchmark::State& state)
{
    LensBenchScreen screen(true, 0);
    screen.view->enterFolder(LensBenchBig);
    QCoreApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        // Down and back up, so the focus stays among the first rows shown.
        screen.view->handleScreenKey((step++ / 20) % 2 ? Qt::Key_Up : Qt::Key_Down, {});
        QCoreApplication::processEvents();
    }
    state.counters["children"] = double(screen.view->listing()->model().total());
}
BENCHMARK(BM_SteppedKeyInOneHundredThousand)->Unit(benchmark::kMillisecond);

void BM_RingLayout(benchmark::State& state, const std::string& centre)
{
    const auto& snapshot = lensBenchSnapshot();
    size_t count = 0;
    for (auto _ : state) {
        auto segments = sunburstSegments(snapshot, centre, 4, 512, LensSizeBasis::allocated, 0.018);
        count = segments.size();
        benchmark::DoNotOptimize(segments.data());
    }
    state.counters["segments"] = double(count);
}
BENCHMARK_CAPTURE(BM_RingLayout, root, LensBenchRoot)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RingLayout, folderOf100k, LensBenchBig)->Unit(benchmark::kMillisecond);

enum class LensFrame { resting, hover, transition };

void BM_MapFrame(benchmark::State& state, LensFrame frame)
{
    lensBenchApplication();
    const auto& snapshot = lensBenchSnapshot();
    SunburstView map;
    map.resize(800, 800);
    map.setReduceMotion(frame != LensFrame::transition);
    map.show();
    const auto rootSegments = sunburstSegments(snapshot, LensBenchRoot, 4, 512, LensSizeBasis::allocated, 0.018);
    const auto bigSegments = sunburstSegments(snapshot, LensBenchBig, 4, 512, LensSizeBasis::allocated, 0.018);
    // The snapshot lives for the whole run: the map holds it without owning it.
    const SharedLensSnapshot shown(std::shared_ptr<void>(), &snapshot);
    map.setLayout(shown, LensBenchRoot, "ada", rootSegments, LensSizeBasis::allocated);
    const qreal ratio = map.devicePixelRatioF();
    QImage image(QSize(800, 800) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    map.render(&image);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        switch (frame) {
        case LensFrame::resting:
            break;
        case LensFrame::hover:
            map.setHighlighted(flip ? std::optional<std::string>(LensBenchRoot + "/f3")
                                    : std::optional<std::string>(LensBenchRoot + "/big"));
            break;
        case LensFrame::transition:
            // A frame of the zoom into the folder and back out.
            if (flip)
                map.setLayout(shown, LensBenchBig, "big", bigSegments, LensSizeBasis::allocated);
            else
                map.setLayout(shown, LensBenchRoot, "ada", rootSegments, LensSizeBasis::allocated);
            break;
        }
        map.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["ratio"] = ratio;
    state.counters["segments"] = double(map.segments().size());
}
BENCHMARK_CAPTURE(BM_MapFrame, resting, LensFrame::resting)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MapFrame, hover, LensFrame::hover)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MapFrame, transition, LensFrame::transition)->Unit(benchmark::kMillisecond);

} // namespace
