/*
 * Times a folder scan and the work done on its finished snapshot: sorting paths, recounting
 * allocations, a round trip through the result file's encoding, and the sunburst layout.
 * Everything starts from scanTree(), which scans one generated tree that tree() builds on first
 * use. The benchmarks of later steps scan once before their loop, so neither building the tree nor
 * reading the disk enters their times. The two that measure the scan itself make one extra scan
 * first for the same reason.
 */
#include "storage/AdminLensScan.h"
#include "storage/LensScanDriver.h"
#include "storage/LensSunburst.h"

#include "HeldMemory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace tarnel;

namespace {

// 20 × 20 × 20 folders holding 36 files each, plus the folders: about 300,000
// entries. Made once per run in a temp folder and removed at exit.
class GeneratedTree {
public:
    // The loops give 8,000 × 36 = 288,000 files and 8,000 + 400 + 20 + 1 = 8,421 folders, 296,421
    // entries in all.
    GeneratedTree()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnel-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_root = pattern;
        for (int a = 0; a < 20; ++a) {
            for (int b = 0; b < 20; ++b) {
                for (int c = 0; c < 20; ++c) {
                    const std::string folder = m_root + "/a" + std::to_string(a) + "/b" + std::to_string(b) + "/c"
                        + std::to_string(c);
                    std::filesystem::create_directories(folder);
                    for (int f = 0; f < 36; ++f) {
                        const std::string file = folder + "/file-" + std::to_string(f) + ".dat";
                        const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                        // A file that cannot be opened is left out, while a failed write aborts.
                        // The benchmarks report the counts the scan found, not the planned ones.
                        if (fd >= 0) {
                            // Sizes run from 0 to 35 × 97 = 3,395 bytes. Real bytes are written,
                            // where a file merely stretched to its length would be a hole with
                            // little or no space allocated. For f = 0 the write returns 0, which
                            // passes the check.
                            const std::string bytes(size_t(f * 97), 'x');
                            if (::write(fd, bytes.data(), bytes.size()) < 0)
                                std::abort();
                            ::close(fd);
                        }
                    }
                }
            }
        }
    }
    ~GeneratedTree()
    {
        // Errors are dropped because this runs at exit, where a throwing destructor would end the
        // program.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    const std::string& root() const { return m_root; }

private:
    std::string m_root;
};

const GeneratedTree& tree()
{
    static GeneratedTree generated;
    return generated;
}

// Leaves the thread count to the scan when threads is empty. The first call in the process also
// builds the tree, so callers make it outside their timed loop.
StorageScanResult scanTree(std::optional<int> threads)
{
    LensScanRequest request;
    request.root = tree().root();
    request.includeHidden = true;
    request.threads = threads;
    return scanLensRoot(request);
}

void BM_ScanGeneratedTree(benchmark::State& state)
{
    // Benchmark arguments are plain integers, so 0 stands for no set thread count; 1, 2 and 4 are
    // passed on as they are.
    const std::optional<int> threads = state.range(0) == 0 ? std::nullopt : std::optional<int>(int(state.range(0)));
    scanTree(threads); // warm the cache
    int64_t entries = 0;
    for (auto _ : state) {
        auto result = scanTree(threads);
        entries = result.visited;
        benchmark::DoNotOptimize(result);
    }
    state.counters["entries"] = double(entries);
    // Multiplies the last scan's count by the iterations, which holds because the tree does not
    // change between scans.
    state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_ScanGeneratedTree)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a finished scan's snapshot keeps per node: the tree's own bytes, and the
// heap bytes the result holds (to hold against the cloud tree's figures in
// CloudTreeBench).
void BM_ScanHeldMemory(benchmark::State& state)
{
    scanTree(std::nullopt); // warm the cache
    size_t nodes = 0, treeBytes = 0;
    int64_t held = 0;
    for (auto _ : state) {
        // The previous iteration's result is already destroyed here, so the difference covers one
        // result and not two. It is signed, so a heap that shrank would show as a negative number
        // instead of a huge one.
        const int64_t before = bench::liveHeapBytes();
        auto result = scanTree(std::nullopt);
        // Has to be read while result is alive, and before the calls below that could allocate.
        held = bench::liveHeapBytes() - before;
        nodes = result.lens->tree.nodeCount();
        treeBytes = result.lens->tree.memoryBytes();
        benchmark::DoNotOptimize(result);
    }
    state.counters["nodes"] = double(nodes);
    // The tree's own account of its bytes; the next counter divides the heap growth by the same
    // node count, so their gap is what the result holds besides the tree, plus what the tree's
    // figure leaves out.
    state.counters["tree_bytes_per_node"] = double(treeBytes) / double(nodes);
    state.counters["held_bytes_per_node"] = double(held) / double(nodes);
}
BENCHMARK(BM_ScanHeldMemory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SortNodePaths(benchmark::State& state)
{
    // Four threads shorten the preparation; the scan is not part of the time.
    const auto result = scanTree(4);
    for (auto _ : state)
        benchmark::DoNotOptimize(result.lens->tree.sortedNodePaths());
    state.SetItemsProcessed(state.iterations() * int64_t(result.lens->tree.nodeCount()));
}
BENCHMARK(BM_SortNodePaths)->Unit(benchmark::kMillisecond);

void BM_RecountAllocations(benchmark::State& state)
{
    // Not const, as the recount works on this snapshot itself; the loop takes no fresh copy.
    auto result = scanTree(4);
    for (auto _ : state)
        result.lens->recountAllocations();
    state.SetItemsProcessed(state.iterations() * int64_t(result.lens->tree.nodeCount()));
}
BENCHMARK(BM_RecountAllocations)->Unit(benchmark::kMillisecond);

void BM_ResultFileRoundTrip(benchmark::State& state)
{
    const auto result = scanTree(4);
    int64_t bytes = 0;
    for (auto _ : state) {
        // Encoding and reading back are timed together, and the encoded size is counted once per
        // iteration, so the reported rate is for the whole round trip.
        const std::string encoded = AdminLensScan::encodeResult({ *result.lens }, result.visited, {});
        bytes = int64_t(encoded.size());
        benchmark::DoNotOptimize(AdminLensScan::readResult(encoded));
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ResultFileRoundTrip)->Unit(benchmark::kMillisecond);

void BM_SunburstLayout(benchmark::State& state)
{
    // The layout starts at the folder the scan started from and works on the snapshot in memory.
    const auto result = scanTree(4);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            sunburstSegments(*result.lens, tree().root(), 4, 512, LensSizeBasis::allocated, 0.018));
}
BENCHMARK(BM_SunburstLayout)->Unit(benchmark::kMicrosecond);

} // namespace
