#include "cloud/CloudPages.h"
#include "cloud/CloudTree.h"

#include "HeldMemory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace tarnel;

// The cloud lens tree of a listing of 1,000,000 entries six levels deep, and a
// 2,000-entry Dropbox page read beside `jq -c .` reading the same page.
namespace {

// Folders eight to a level for five levels, 29 files in each of the deepest,
// and the rest at the top: 1,000,000 entries.
std::vector<CloudEntry> generatedListing()
{
    std::vector<CloudEntry> entries;
    entries.reserve(1'000'000);
    std::vector<std::string> level { "ROOT" };
    for (int depth = 0; depth < 5; ++depth) {
        std::vector<std::string> next;
        for (const auto& parent : level)
            for (int i = 0; i < 8; ++i) {
                CloudEntry folder;
                folder.id = parent + "/" + std::to_string(i);
                folder.parentID = parent;
                folder.name = "Folder " + std::to_string(i);
                folder.isFolder = true;
                folder.remoteID = folder.id;
                entries.push_back(folder);
                next.push_back(folder.id);
            }
        level = std::move(next);
    }
    size_t n = 0;
    for (const auto& parent : level)
        for (int i = 0; i < 29; ++i, ++n) {
            CloudEntry file;
            file.id = "f" + std::to_string(n);
            file.parentID = parent;
            file.name = "photo-" + std::to_string(i) + ".jpg";
            file.size = 1000 + n % 5000;
            file.modified = 1.7e9;
            file.remoteID = "id:" + file.id;
            file.webURL = "https://www.dropbox.com/home/x/" + file.name;
            entries.push_back(file);
        }
    while (entries.size() < 1'000'000) {
        CloudEntry file;
        file.id = "t" + std::to_string(entries.size());
        file.parentID = "ROOT";
        file.name = "top-" + file.id;
        file.size = 10;
        file.remoteID = file.id;
        entries.push_back(file);
    }
    return entries;
}

void BM_BuildCloudTree(benchmark::State& state)
{
    const auto entries = generatedListing();
    const CloudAccount account { CloudService::dropbox, "dbid:bench", "bench", 1ull << 40, 1ull << 39 };
    size_t nodes = 0, treeBytes = 0;
    int64_t held = 0;
    for (auto _ : state) {
        const int64_t before = bench::liveHeapBytes();
        SpaceLensSnapshot snapshot = buildCloudTree(account, "ROOT", entries, 0);
        held = bench::liveHeapBytes() - before;
        nodes = snapshot.tree.nodeCount();
        treeBytes = snapshot.tree.memoryBytes();
        benchmark::DoNotOptimize(snapshot.rootNode());
    }
    state.counters["nodes"] = double(nodes);
    // The tree's own bytes per node (the structure a disk scan's snapshot has too),
    // and the heap bytes the snapshot holds, the remote ids and links beside the
    // tree included (StorageScanBench's BM_ScanHeldMemory gives a disk scan's).
    state.counters["tree_bytes_per_node"] = double(treeBytes) / double(nodes);
    state.counters["held_bytes_per_node"] = double(held) / double(nodes);
}
BENCHMARK(BM_BuildCloudTree)->Unit(benchmark::kMillisecond)->Iterations(3);

std::string dropboxPage()
{
    std::string page = R"({"entries":[)";
    for (int i = 0; i < 2000; ++i) {
        if (i)
            page += ',';
        const std::string name = "IMG_" + std::to_string(10000 + i) + ".jpg";
        page += R"({".tag":"file","name":")" + name + R"(","path_lower":"/camera uploads/)" + name
            + R"(","path_display":"/Camera Uploads/)" + name + R"(","id":"id:a4ayc_80_OEAAAAAAAA)" + std::to_string(i)
            + R"(","client_modified":"2024-05-01T10:00:00Z","server_modified":"2024-05-01T10:00:)" + std::to_string(10 + i % 50)
            + R"(Z","rev":"015f0a1b2c3d4e5f60000000123abc","size":)" + std::to_string(2'000'000 + i)
            + R"(,"is_downloadable":true,"content_hash":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"})";
    }
    return page + R"(],"cursor":"AAFx-cursor","has_more":true})";
}

void BM_DropboxPage_Parse(benchmark::State& state)
{
    const std::string page = dropboxPage();
    const CloudEndpoints endpoints;
    for (auto _ : state) {
        CloudPage parsed = parseDropboxPage(page, endpoints);
        benchmark::DoNotOptimize(parsed.entries.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}
BENCHMARK(BM_DropboxPage_Parse)->Unit(benchmark::kMillisecond);

// jq reading the same page from a file, its output discarded (process start included).
void BM_DropboxPage_Jq(benchmark::State& state)
{
    if (::access("/usr/bin/jq", X_OK) != 0) {
        state.SkipWithError("jq is not installed");
        return;
    }
    char path[] = "/tmp/tarnel-dropbox-page-XXXXXX";
    const int fd = ::mkstemp(path);
    const std::string page = dropboxPage();
    if (fd < 0 || ::write(fd, page.data(), page.size()) != ssize_t(page.size())) {
        state.SkipWithError("no temporary file");
        return;
    }
    ::close(fd);
    const std::string command = std::string("/usr/bin/jq -c . ") + path + " > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("jq failed");
    ::unlink(path);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}
BENCHMARK(BM_DropboxPage_Jq)->Unit(benchmark::kMillisecond);

} // namespace
