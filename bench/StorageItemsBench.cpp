#include "platform/ToolRunner.h"
#include "storage/CategoryScans.h"
#include "storage/ItemMeasurement.h"
#include "storage/ItemSets.h"
#include "storage/StorageSafety.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <unistd.h>

using namespace tarnel;

// Measuring and re-checking a folder of 200,000 entries, and the cleanup scan of a
// ~/.cache of 300,000 files, each beside du over the same tree in the same run; and a
// cleanup item's folder tree against `du -a | sort -rn` (bench/tree-index-vs-du.sh).
namespace {

void writeFile(const std::string& path, size_t size)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        std::abort();
    if (size && ::ftruncate(fd, off_t(size)) != 0)
        std::abort();
    ::close(fd);
}

// folders × files, each file a few hundred bytes long (sparse).
void fill(const std::string& root, int top, int mid, int files)
{
    for (int a = 0; a < top; ++a) {
        for (int b = 0; b < mid; ++b) {
            const std::string folder = root + "/d" + std::to_string(a) + "/e" + std::to_string(b);
            std::filesystem::create_directories(folder);
            for (int f = 0; f < files; ++f)
                writeFile(folder + "/file-" + std::to_string(f) + ".dat", size_t(f * 37 % 900));
        }
    }
}

class Trees {
public:
    Trees()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnel-items-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_root = pattern;
        // 50 × 40 folders of 99 files: 198,000 files and 2,050 folders.
        fill(folder(), 50, 40, 99);
        // ~/.cache: 30 programs' folders of 10,000 files each.
        home = m_root + "/home";
        for (int p = 0; p < 30; ++p)
            fill(home + "/.cache/program-" + std::to_string(p), 10, 10, 100);
        ::setenv("HOME", home.c_str(), 1);
        for (const char* v : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME" })
            ::unsetenv(v);
        // Written back and read once, so every run below meets the same warm caches.
        ::sync();
        runTool("/usr/bin/du", { "-s", m_root }, 300, true);
    }
    ~Trees()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    std::string folder() const { return m_root + "/tree"; }
    const std::string& root() const { return m_root; }
    std::string home;

private:
    std::string m_root;
};

const Trees& trees()
{
    static Trees made;
    return made;
}

void BM_DuApparentSize(benchmark::State& state)
{
    trees(); // made before the clock runs
    for (auto _ : state)
        benchmark::DoNotOptimize(runTool("/usr/bin/du", { "-s", "--apparent-size", trees().folder() }, 120, true));
}
BENCHMARK(BM_DuApparentSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_MeasureFolder(benchmark::State& state)
{
    size_t entries = 0;
    double bytesPerEntry = 0;
    StorageItem item;
    for (auto _ : state) {
        // A scan keeps its items: freeing the last one is not part of measuring.
        state.PauseTiming();
        item = StorageItem();
        const size_t before = mallinfo2().uordblks;
        state.ResumeTiming();
        item = measureStorageItem(trees().folder(), StorageKind::file, trees().root(), std::nullopt);
        state.PauseTiming();
        entries = item.descendants.size();
        bytesPerEntry = double(mallinfo2().uordblks - before) / double(entries);
        state.ResumeTiming();
    }
    state.counters["entries"] = double(entries);
    state.counters["heapBytesPerEntry"] = bytesPerEntry;
}
BENCHMARK(BM_MeasureFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_ReCheckFolder(benchmark::State& state)
{
    const auto item = measureStorageItem(trees().folder(), StorageKind::file, trees().root(), std::nullopt);
    StorageSafetyContext context;
    context.home = trees().home;
    for (auto _ : state)
        verifyRemovable(item, {}, &context);
}
BENCHMARK(BM_ReCheckFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_DuCacheChildren(benchmark::State& state)
{
    const std::string cache = trees().home + "/.cache";
    for (auto _ : state)
        benchmark::DoNotOptimize(runTool("/bin/sh", { "-c", "exec /usr/bin/du -s \"$1\"/*", "sh", cache }, 120, true));
}
BENCHMARK(BM_DuCacheChildren)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_CleanupScan(benchmark::State& state)
{
    CleanupScanInput input;
    input.home = trees().home;
    int64_t entries = 0;
    for (auto _ : state) {
        auto result = scanCleanupItems(input);
        entries = 0;
        for (const auto& f : result.files)
            entries += int64_t(f.descendants.size());
        benchmark::DoNotOptimize(result);
    }
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_CleanupScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// The folder tree of a cleanup item on a real folder named by TARNEL_BENCH_TREE
// (bench/tree-index-vs-du.sh makes one of 100,000 entries): measured from the disk as
// the item is, then its tree index built (StorageScreensBench times the index alone on
// recorded entries); the two are also timed apart. Skipped without the variable.
void BM_TreeIndexOfFolder(benchmark::State& state)
{
    const char* root = std::getenv("TARNEL_BENCH_TREE");
    if (!root) {
        state.SkipWithError("TARNEL_BENCH_TREE is not set");
        return;
    }
    const std::string folder(root);
    const std::string parent = folder.substr(0, folder.rfind('/'));
    size_t entries = 0;
    double measuring = 0, indexing = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const StorageItem item = measureStorageItem(folder, StorageKind::cache, parent, std::nullopt);
        const auto measured = std::chrono::steady_clock::now();
        const StorageTreeIndex index = StorageTreeIndex::build(item);
        const auto built = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(index.children.size());
        entries = item.descendants.size();
        measuring += std::chrono::duration<double, std::milli>(measured - start).count();
        indexing += std::chrono::duration<double, std::milli>(built - measured).count();
    }
    state.counters["entries"] = double(entries);
    state.counters["measure_ms"] = measuring / double(state.iterations());
    state.counters["index_ms"] = indexing / double(state.iterations());
}
BENCHMARK(BM_TreeIndexOfFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
