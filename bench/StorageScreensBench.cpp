// The storage screens' figures: a keystroke in the Files screen's search over
// 100,000 files (goal: the list updated in under 50 ms), a keystroke in the
// Applications screen's search over 300 apps of 50 items each (goal: under 16 ms,
// the list repainted included), and the folder tree of an
// item with 100,000 recorded entries (goal: built, off the main thread, in under
// 0.5 s; `du -a DIR | sort -rn` on a tree of that size on disk: bench/tree-index-vs-du.sh).
#include "ui/storage/FilesStorageView.h"

#include "ui/storage/ApplicationStorageList.h"
#include "ui/storage/ApplicationsStorageView.h"

#include "storage/ItemSets.h"
#include "ui/storage/StorageFileList.h"
#include "ui/storage/StorageScreenFixture.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>

#include <benchmark/benchmark.h>

using namespace tarnel;

namespace {

QApplication& storageBenchApplication()
{
    static int argc = 1;
    static char name[] = "StorageScreensBench";
    static char* argv[] = { name, nullptr };
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the widgets the benchmarks keep in statics outlive main, and tearing
    // the application down under them crashes at exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::vector<StorageItem> benchFiles(int count)
{
    std::vector<StorageItem> files;
    files.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const std::string folder = "/home/ada/Downloads/batch-" + std::to_string(i % 97) + "/nested/folder";
        files.push_back(test::storageFile(folder + "/file-" + std::to_string(i) + (i % 13 ? ".bin" : ".deb"),
            uint64_t(9'000'000'000 - i), 1'700'000'000 - i));
    }
    return files;
}

void BM_FilesScreenKeystroke(benchmark::State& state)
{
    storageBenchApplication();
    test::StorageScreenModel model;
    model.finishFiles(benchFiles(100'000), 0);
    FilesStorageView view(*model.storage);
    view.setMinimumMB(0);
    view.resize(1100, 900);
    const QString typed = QStringLiteral("batch-42/nested/folder/file-9");
    int length = 0;
    for (auto _ : state) {
        length = length % typed.size() + 1;
        view.setQuery(typed.left(length));
        benchmark::DoNotOptimize(view.list()->items().size());
    }
}
BENCHMARK(BM_FilesScreenKeystroke)->Unit(benchmark::kMillisecond);

// 300 installed apps, each its program and 49 files it keeps (settings, caches, data).
std::vector<InstalledApplication> benchApps()
{
    static const char* const words[] = { "Studio", "Editor", "Player", "Notes", "Viewer", "Mail", "Chat", "Sync" };
    static const StorageKind kinds[] = { StorageKind::preferences, StorageKind::cache, StorageKind::support,
        StorageKind::logs };
    std::vector<InstalledApplication> apps;
    apps.reserve(300);
    for (int a = 0; a < 300; ++a) {
        InstalledApplication app;
        app.name = std::string(words[a % 8]) + " " + std::string(words[(a / 8) % 8]) + " " + std::to_string(a);
        app.url = "/home/ada/Applications/" + app.name + ".AppImage";
        app.version = "1." + std::to_string(a % 20);
        StorageItem program = test::storageFile(app.url, uint64_t(40'000'000 + a * 7'919), 1'700'000'000 - a,
            StorageKind::application);
        program.ownerAppPath = app.url;
        app.items.push_back(program);
        for (int i = 1; i < 50; ++i) {
            const StorageKind kind = kinds[i % 4];
            StorageItem item = test::storageFolder("/home/ada/.config/app-" + std::to_string(a) + "/part-"
                    + std::to_string(i), kind);
            item.bytes = uint64_t(10'000 + i * 1'013 + a);
            item.ownerAppPath = app.url;
            app.items.push_back(item);
        }
        apps.push_back(std::move(app));
    }
    return apps;
}

void BM_ApplicationsScreenKeystroke(benchmark::State& state)
{
    storageBenchApplication();
    const auto apps = benchApps();
    StorageModel::Options options;
    options.home = "/home/ada";
    StorageModel::Services services;
    services.applicationsScanner = [&apps](const std::vector<KnownStorageApp>&, const std::set<std::string>&,
                                       const StorageModel::Progress&, std::stop_token) {
        StorageScanResult result;
        result.apps = apps;
        return result;
    };
    services.runningApplicationName = [](const std::set<std::string>&) -> std::optional<std::string> { return {}; };
    services.toMain = [](std::function<void()> work) {
        QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
    };
    StorageModel storage(options, services);
    ApplicationsStorageView view(storage);
    view.resize(1100, 900);
    view.show();
    storage.scanApplications();
    QElapsedTimer waited;
    waited.start();
    while (!(storage.isIdle() && storage.appScanDate()) && waited.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    if (view.list()->appCount() != 300) {
        state.SkipWithError("the apps did not arrive");
        return;
    }
    // Each round types the name a letter at a time and then clears it, as someone looking
    // for one app does: the time per keystroke is the round's over its keystrokes, and the
    // slowest keystroke is kept too (the first letter lists nearly every app).
    const QString typed = QStringLiteral("studio notes 2");
    // One round first, so that fonts, icons and row sizes met for the first time are not timed.
    for (int length = 1; length <= typed.size() + 1; ++length) {
        view.setQuery(length <= typed.size() ? typed.left(length) : QString());
        QCoreApplication::processEvents();
    }
    double slowest = 0, total = 0;
    int64_t keystrokes = 0;
    int shown = 0;
    for (auto _ : state) {
        for (int length = 1; length <= typed.size() + 1; ++length) {
            const auto start = std::chrono::steady_clock::now();
            view.setQuery(length <= typed.size() ? typed.left(length) : QString());
            QCoreApplication::processEvents();
            const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            slowest = std::max(slowest, took);
            total += took;
            ++keystrokes;
            shown = view.list()->appCount();
        }
    }
    benchmark::DoNotOptimize(shown);
    state.counters["keystroke_ms"] = total / double(std::max<int64_t>(keystrokes, 1));
    state.counters["slowest_ms"] = slowest;
}
BENCHMARK(BM_ApplicationsScreenKeystroke)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_TreeIndexOfOneHundredThousand(benchmark::State& state)
{
    StorageItem item = test::storageFolder("/home/ada/.cache/big", StorageKind::cache);
    for (int f = 0; f < 1'000; ++f) {
        const std::string folder = item.url + "/d" + std::to_string(f % 40) + "/s" + std::to_string(f);
        StorageStamp dir;
        dir.mode = S_IFDIR | 0755;
        item.descendants[item.url + "/d" + std::to_string(f % 40)] = dir;
        item.descendants[folder] = dir;
        for (int i = 0; i < 98; ++i) {
            StorageStamp file;
            file.mode = S_IFREG | 0644;
            file.size = 1'000 + i * 37 + f;
            item.descendants[folder + "/f" + std::to_string(i)] = file;
        }
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(StorageTreeIndex::build(item).children.size());
    state.counters["entries"] = double(item.descendants.size());
}
BENCHMARK(BM_TreeIndexOfOneHundredThousand)->Unit(benchmark::kMillisecond);

} // namespace
