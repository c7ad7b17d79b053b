/*
 * Times moving files and folders to the Trash, the model's own removal, and the watching and
 * folding of folder changes. The benchmarks share one temp root, made on first use by place(),
 * whose constructor points HOME and XDG_DATA_HOME inside it so the Trash being filled is a
 * throwaway one. Each removal benchmark pauses the clock, calls emptyTrash(), builds its files
 * anew, then resumes for the move, because a move uses up its input. That order matters:
 * emptyTrash() also deletes the source folders. The folding benchmark works on a lens built in
 * memory and takes nothing from the disk but the home path.
 */
#include "base/MainThread.h"
#include "platform/ToolRunner.h"
#include "platform/UserDefaults.h"
#include "storage/ItemMeasurement.h"
#include "storage/LensChangeMonitor.h"
#include "storage/StorageModel.h"
#include "storage/StorageSafety.h"
#include "storage/StorageTrash.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnel;
namespace fs = std::filesystem;

// Moving 10,000 files and one folder of 100,000 files to the Trash, re-check
// included, beside trash-put (trash-cli) on the same trees in the same run; 1,000
// files removed through the model as Cleanup removes them, history saved (goal:
// 3 s); the change monitor's set-up on 20,000 folders and the main thread's share
// of folding 10,000 events.
namespace {

// Aborts on a failed open or a short write, so no benchmark runs on a half-built tree.
void writeFile(const std::string& path)
{
    // There is no O_TRUNC: a file that already exists has its first five bytes overwritten and
    // keeps its length.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, "data\n", 5) != 5)
        std::abort();
    ::close(fd);
}

// Owns the temp root and the process-wide environment that points into it. The variables are not
// put back on destruction, so a Place has to last as long as the benchmarks do.
class Place {
public:
    Place()
    {
        // mkdtemp replaces the six X characters in place, which is why it gets the string's own
        // buffer and why root is copied from it only afterwards.
        std::string pattern = (fs::temp_directory_path() / "tarnel-trash-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        home = root + "/home";
        fs::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        // The re-check gets the same home that the benchmarks pass to trashItem, so both steps
        // agree on where the user's files lie.
        context.home = home;
    }
    ~Place()
    {
        // The error_code overload keeps a failed deletion from throwing out of a destructor, which
        // would end the program.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // Files directly in one folder, 10,000 unless told.
    std::vector<std::string> makeFiles(int count = 10000)
    {
        // Returns the paths in creation order. The folder is made even for a count of 0, when the
        // list comes back empty.
        const std::string folder = home + "/many";
        fs::create_directories(folder);
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            paths.push_back(folder + "/file-" + std::to_string(i) + ".txt");
            writeFile(paths.back());
        }
        return paths;
    }
    // One folder of 100 folders × 1,000 files.
    std::string makeFolder()
    {
        // Gives 100 × 1,000 = 100,000 files in 101 folders, counting the top one, and returns the
        // top folder's path.
        const std::string folder = home + "/big";
        for (int a = 0; a < 100; ++a) {
            const std::string sub = folder + "/d" + std::to_string(a);
            fs::create_directories(sub);
            for (int f = 0; f < 1000; ++f)
                writeFile(sub + "/f" + std::to_string(f));
        }
        return folder;
    }
    // Puts the home back to its state before a run. remove_all treats a path that does not exist
    // as nothing to do, so the first call works before there is any Trash. The sync at the end
    // writes out the pending deletions while the callers still have the clock paused.
    void emptyTrash()
    {
        // Has to match the XDG_DATA_HOME set in the constructor; if one changes without the other,
        // trashed files pile up from one iteration to the next.
        fs::remove_all(home + "/.local/share/Trash");
        fs::remove_all(home + "/many");
        fs::remove_all(home + "/big");
        ::sync();
    }
    std::string root;
    std::string home;
    StorageSafetyContext context;
};

Place& place()
{
    // Built on the first call and destroyed at exit, so a filtered run that never asks for it
    // makes no folders.
    static Place made;
    return made;
}

void BM_TrashTenThousandFiles(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        place().emptyTrash();
        // Measuring stays outside the clock: it stands for the scan that has already taken place
        // when a user removes something.
        std::vector<StorageItem> items;
        for (const auto& path : place().makeFiles())
            items.push_back(measureStorageItem(path, StorageKind::file, place().home, std::nullopt));
        state.ResumeTiming();
        // Check and move alternate item by item, so each check comes right before its own move and
        // not in one pass ahead of them all.
        for (const auto& item : items) {
            verifyRemovable(item, {}, &place().context);
            benchmark::DoNotOptimize(trashItem(item.url, place().home));
        }
    }
}
// The count is fixed because the library otherwise repeats until enough timed work has gathered,
// and each repeat would bring its long paused set-up with it.
BENCHMARK(BM_TrashTenThousandFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

void BM_TrashPutTenThousandFiles(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        place().emptyTrash();
        const auto paths = place().makeFiles();
        state.ResumeTiming();
        // All 10,000 paths go into one call, so the tool's start-up is paid once. With /tmp as the
        // temp folder a path takes about 55 bytes, some 550 KB of arguments; a higher count or
        // longer names would move towards the system's limit on them.
        if (!runTool("/usr/bin/trash-put", paths, 600, true))
            state.SkipWithError("trash-put failed");
    }
}
// Real time is what makes the two sides comparable: the work of a child process does not show in
// this process's own CPU time.
BENCHMARK(BM_TrashPutTenThousandFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

void BM_TrashFolderOf100kFiles(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        place().emptyTrash();
        const auto item = measureStorageItem(place().makeFolder(), StorageKind::file, place().home, std::nullopt);
        state.ResumeTiming();
        // One check and one move for the whole folder, in contrast to the 10,000 pairs of the
        // benchmark above.
        verifyRemovable(item, {}, &place().context);
        benchmark::DoNotOptimize(trashItem(item.url, place().home));
    }
}
BENCHMARK(BM_TrashFolderOf100kFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same without the re-check: the Trash's own share.
void BM_TrashFolderOf100kFilesWithoutReCheck(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        place().emptyTrash();
        const std::string folder = place().makeFolder();
        state.ResumeTiming();
        // Takes the bare path, so no item is measured at all. The previous benchmark's time less
        // this one's is roughly the cost of the re-check.
        benchmark::DoNotOptimize(trashItem(folder, place().home));
    }
}
BENCHMARK(BM_TrashFolderOf100kFilesWithoutReCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TrashPutFolderOf100kFiles(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        place().emptyTrash();
        const std::string folder = place().makeFolder();
        state.ResumeTiming();
        if (!runTool("/usr/bin/trash-put", { folder }, 600, true))
            state.SkipWithError("trash-put failed");
    }
}
BENCHMARK(BM_TrashPutFolderOf100kFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The removal the window runs: each item checked again, moved to the Trash and
// recorded, the history in the settings file holding every item removed so far
// (as far as it keeps them), from the click to the summary.
void BM_ModelTrashesAThousandItemsWithItsHistory(benchmark::State& state)
{
    size_t saved = 0;
    size_t summaries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        place().emptyTrash();
        std::vector<StorageItem> items;
        for (const auto& path : place().makeFiles(1000))
            items.push_back(measureStorageItem(path, StorageKind::file, place().home, std::nullopt));
        // emptyTrash() does not touch .config, so the settings file is deleted here, before
        // UserDefaults is built on it. Otherwise the records of the last iteration would still be
        // in the file.
        const fs::path settings = fs::path(place().home) / ".config/tarnel/defaults.json";
        fs::create_directories(settings.parent_path());
        fs::remove(settings);
        UserDefaults defaults(settings);
        StorageModel::Options options;
        // A plain pointer, so defaults is declared before the model and is destroyed after it.
        options.defaults = &defaults;
        options.home = place().home;
        StorageModel::Services services;
        // The model's work for the main thread is queued on the main run loop, which moves on when
        // runUntil below runs it.
        services.toMain = [](std::function<void()> work) { RunLoop::main().post(std::move(work)); };
        StorageModel model(options, services);
        model.requestRemoval(items, "Cleanup", {});
        // The request is read back straight after it is made; without one there is nothing to
        // time, so the run aborts.
        const auto request = model.removalRequest();
        if (!request)
            std::abort();
        bool done = false;
        state.ResumeTiming();
        model.remove(*request, false, false, [&] { done = true; });
        // done is captured by reference and set by the completion callback, so this wait is what
        // ends the timed part. Ten minutes bounds a removal that never reports back.
        if (!RunLoop::main().runUntil([&] { return done; }, std::chrono::minutes(10)))
            state.SkipWithError("the removal did not end");
        state.PauseTiming();
        // Counts the iterations whose message reports all 1,000 items, so wholeSummaries should
        // equal the 3 iterations when nothing was left behind.
        if (model.removalMessage() && model.removalMessage()->starts_with("1000 items moved to Trash"))
            ++summaries;
        // Decoded from the stored value and overwritten each time, so the counter shows the last
        // iteration's history.
        if (auto stored = defaults.object("storageRemovalHistory"))
            saved = decodeRemovalRecords(*stored).size();
        state.ResumeTiming();
    }
    state.counters["savedRecords"] = double(saved);
    state.counters["wholeSummaries"] = double(summaries);
}
BENCHMARK(BM_ModelTrashesAThousandItemsWithItsHistory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 200 folders × 100 subfolders: 20,201 folders.
std::string monitoredTree()
{
    // Built once and kept for later calls. It lies beside home, not in it, so emptyTrash() leaves
    // it alone and the removal of root at exit takes it away.
    static const std::string tree = [] {
        const std::string root = place().root + "/watched";
        for (int a = 0; a < 200; ++a)
            for (int b = 0; b < 100; ++b)
                fs::create_directories(root + "/a" + std::to_string(a) + "/b" + std::to_string(b));
        return root;
    }();
    return tree;
}

void BM_MonitorSetUp20kFolders(benchmark::State& state)
{
    // Called before the loop so that making the folders is not timed.
    const std::string root = monitoredTree();
    size_t watched = 0;
    for (auto _ : state) {
        auto monitor = LensChangeMonitor::start(root, 1.0, [](std::vector<LensChange>) { }, 30000);
        // Starting alone is not the end of set-up: the clock runs on until the monitor says it is
        // watching.
        if (!monitor || !monitor->waitUntilWatching(std::chrono::seconds(60)))
            state.SkipWithError("the monitor did not start");
        watched = monitor->watchCount();
        state.PauseTiming();
        // Torn down with the clock paused, so giving up the watches is not counted as set-up.
        monitor.reset();
        state.ResumeTiming();
    }
    state.counters["watches"] = double(watched);
}
BENCHMARK(BM_MonitorSetUp20kFolders)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_FoldTenThousandEvents(benchmark::State& state)
{
    // A lens of 10,000 files in 100 folders; events for every file: 1/3 gone,
    // 1/3 changed, 1/3 new beside them.
    SpaceLensSnapshot lens;
    lens.id = newUuidText();
    lens.root = "/lens";
    SpaceLensNode folder;
    folder.stamp.mode = S_IFDIR | 0755;
    lens.tree.setNode("/lens", folder);
    std::vector<LensChange> changes;
    for (int a = 0; a < 100; ++a) {
        const std::string sub = "/lens/d" + std::to_string(a);
        lens.tree.setNode(sub, folder);
        for (int f = 0; f < 100; ++f) {
            SpaceLensNode file;
            file.stamp.mode = S_IFREG | 0644;
            // Runs from 1 to 10,000 with no repeats: folder 99, file 99 gives 9,900 + 99 + 1.
            file.stamp.inode = uint64_t(a * 100 + f + 1);
            const std::string path = sub + "/f" + std::to_string(f);
            lens.tree.setNode(path, file);
            // A copy that differs from the recorded stamp in size alone, so a changed file keeps
            // its inode and mode.
            StorageStamp now = file.stamp;
            now.size = 9;
            // In each folder f runs from 0 to 99, which gives 34 gone, 33 changed and 33 new:
            // 3,400, 3,300 and 3,300 events over the 100 folders. An empty stamp marks a file as
            // gone.
            if (f % 3 == 0)
                changes.push_back({ path, std::nullopt });
            else if (f % 3 == 1)
                changes.push_back({ path, now });
            else
                changes.push_back({ sub + "/new" + std::to_string(f), now });
        }
    }
    StorageModel::Services services;
    // Work sent to the main thread is dropped, since no run loop turns here; what is timed is the
    // direct call to applyLensChanges.
    services.toMain = [](std::function<void()>) { };
    StorageModel::Options options;
    options.home = place().home;
    StorageModel model(options, services);
    for (auto _ : state) {
        state.PauseTiming();
        lens.id = newUuidText();
        model.setLens(lens); // a new lens clears the marks
        state.ResumeTiming();
        model.applyLensChanges(changes);
    }
    // Read after the loop, so both counters describe the last iteration's fold.
    state.counters["missing"] = double(model.lensMissing().size());
    state.counters["changedFolders"] = double(model.lensChangedFolders().size());
}
BENCHMARK(BM_FoldTenThousandEvents)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace
