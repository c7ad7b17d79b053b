// The storage screens' figures: a keystroke in the Files screen's search over
// 100,000 files (goal: the list updated in under 50 ms), and the folder tree of an
// item with 100,000 recorded entries (goal: built, off the main thread, in under
// 0.5 s; compare `du -a DIR | sort -rn` on a tree of that size).
#include "ui/storage/FilesStorageView.h"

#include "storage/ItemSets.h"
#include "ui/storage/StorageFileList.h"
#include "ui/storage/StorageScreenFixture.h"

#include <QApplication>

#include <benchmark/benchmark.h>

using namespace tarnel;

namespace {

QApplication& storageBenchApplication()
{
    static int argc = 1;
    static char name[] = "StorageScreensBench";
    static char* argv[] = { name, nullptr };
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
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
