#include "Probe.h"

#include "storage/LensScanDriver.h"
#include "storage/LensScanFeed.h"
#include "storage/StorageError.h"

#include <nlohmann/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace tarnel::probe {
namespace {

// `tarnel-probe scan PATH [--threads N] [--previews]`: one space-lens scan of PATH,
// printed as JSON so it can be held against du and gdu. With --previews the scan
// publishes its previews into a feed and reports its progress, as it does in the
// window, so the walk's own cost there can be measured without the window.
int scanCommand(const std::vector<std::string>& args)
{
    if (args.empty()) {
        std::fprintf(stderr, "usage: tarnel-probe scan PATH [--threads N] [--previews]\n");
        return 64;
    }
    LensScanRequest request;
    request.root = args[0];
    request.includeHidden = true;
    auto feed = std::make_shared<LensScanFeed>();
    bool previews = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--threads" && i + 1 < args.size()) {
            try {
                request.threads = std::stoi(args[++i]);
            } catch (const std::exception&) {
                std::fprintf(stderr, "--threads takes a number\n");
                return 64;
            }
        } else if (args[i] == "--previews") {
            previews = true;
        } else {
            std::fprintf(stderr, "unknown argument: %s\n", args[i].c_str());
            return 64;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    if (previews) {
        LensScanFeed::bind(feed, request);
        request.progress = [](int64_t, const std::string&) {};
    }
    if (std::getenv("TARNEL_PROBE_PHASES")) {
        request.progress = [start](int64_t visited, const std::string& text) {
            if (text.rfind("Reading ", 0) == 0)
                return;
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::fprintf(stderr, "%.3f s %lld %s\n", t, static_cast<long long>(visited), text.c_str());
        };
    }
    StorageScanResult result;
    try {
        result = scanLensRoot(request);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const SpaceLensSnapshot& lens = *result.lens;
    Json coverage = Json::object();
    for (const auto& [kind, group] : lens.coverage.groups)
        coverage[LensScanCoverage::rawValue(kind)] = group.paths.size();
    const SpaceLensNode* root = lens.rootNode();
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    Json out {
        { "root", request.root },
        { "bytes", root ? root->bytes : 0 },
        { "allocatedBytes", root ? root->allocatedBytes : 0 },
        { "files", result.lensCounts.files },
        { "folders", result.lensCounts.folders },
        { "others", result.lensCounts.others },
        { "visited", result.visited },
        { "coverage", coverage },
        { "unreadableCount", lens.unreadableCount },
        { "issues", result.issues.size() },
        { "elapsedSeconds", elapsed },
        { "treeBytes", lens.tree.memoryBytes() },
        { "peakRssKiB", usage.ru_maxrss },
        { "threads", lensThreadCount(request, lens.root) },
    };
    std::printf("%s\n", out.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
    // A one-shot run: once the figures are out, the tree goes with the process
    // instead of being taken apart node by node, which takes as long as a tenth
    // of the scan.
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    std::fflush(nullptr);
    std::_Exit(written ? 0 : 1);
}

const bool registered = registerCommand({ "scan", "PATH [--threads N] [--previews]", scanCommand });

} // namespace
} // namespace tarnel::probe
