/*
 * Runs one storage scan, picked by the first argument, and prints its result as a single JSON
 * object. Each of the three scans fills the same StorageScanResult, and files, leftovers and an
 * app's items all go through itemsJson, so they share one shape. Bad arguments exit with 64 and a
 * scan that throws with 1; issues a scan merely reports are printed and still exit with 0.
 */
#include "Probe.h"

#include "storage/CategoryScans.h"
#include "storage/InstalledApplications.h"
#include "storage/StorageError.h"

#include <nlohmann/json.hpp>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

namespace tarnel::probe {
namespace {

// Optional facts are left out when absent instead of written as null, so a reader must test for
// the key. "entries" is the number of descendants, not the list.
Json itemJson(const StorageItem& item)
{
    Json out {
        { "path", item.url },
        { "kind", rawValue(item.kind) },
        { "bytes", item.bytes },
        { "entries", item.descendants.size() },
        { "complete", item.complete },
        { "allowedRoot", item.allowedRoot },
    };
    if (item.blockedReason)
        out["note"] = *item.blockedReason;
    if (item.ownerBundleID)
        out["owner"] = *item.ownerBundleID;
    if (item.ownerAppPath)
        out["ownerPath"] = *item.ownerAppPath;
    if (!item.syncServices.empty())
        out["syncServices"] = item.syncServices;
    return out;
}

Json itemsJson(const std::vector<StorageItem>& items)
{
    Json out = Json::array();
    for (const auto& item : items)
        out.push_back(itemJson(item));
    return out;
}

// `tarnel-probe storage (apps | cleanup | files ROOT [--min BYTES])`: one
// category scan, its items, sizes, notes and issues as JSON.
int storageCommand(const std::vector<std::string>& args)
{
    // Returns the exit code so that each bad-argument path can end with "return usage()".
    auto usage = [] {
        std::fprintf(stderr, "usage: tarnel-probe storage (apps | cleanup | files ROOT [--min BYTES])\n");
        return 64;
    };
    if (args.empty())
        return usage();
    const auto start = std::chrono::steady_clock::now();
    StorageScanResult result;
    try {
        // The exact size makes "apps extra" a usage error instead of ignoring the second word.
        if (args[0] == "apps" && args.size() == 1) {
            result = scanInstalledApplications(ApplicationScanInput {});
        } else if (args[0] == "cleanup" && args.size() == 1) {
            result = scanCleanupItems(CleanupScanInput {});
        } else if (args[0] == "files" && args.size() >= 2) {
            FolderFileScanInput input;
            input.root = args[1];
            for (size_t i = 2; i < args.size(); ++i) {
                if (args[i] == "--min" && i + 1 < args.size()) {
                    try {
                        size_t used = 0;
                        input.minimum = std::stoull(args[++i], &used);
                        // i already points at the value here. "10k" fails because only 2 of its 3
                        // characters were used. The minus sign needs its own test: std::stoull
                        // accepts "-1" and wraps it to the largest unsigned value.
                        if (used != args[i].size() || args[i][0] == '-')
                            return usage();
                    } catch (const std::exception&) {
                        // Caught here so that a malformed or too large number exits with 64; the
                        // outer handler would report it as a failed scan with 1.
                        return usage();
                    }
                } else {
                    return usage();
                }
            }
            result = scanFolderFiles(input);
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Taken before any JSON is built, so the figure does not include the cost of printing.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Json apps = Json::array();
    for (const auto& app : result.apps) {
        Json a {
            { "name", app.name },
            { "path", app.url },
            { "version", app.version },
            { "totalBytes", app.totalBytes() },
            { "complete", app.isComplete() },
            { "items", itemsJson(app.items) },
            { "issues", app.issues },
        };
        if (app.bundleID)
            a["id"] = *app.bundleID;
        if (app.protectedReason)
            a["protected"] = *app.protectedReason;
        apps.push_back(std::move(a));
    }
    // Sums result.files alone; leftovers and app items are not part of it.
    uint64_t total = 0;
    for (const auto& f : result.files)
        total += f.bytes;
    struct rusage used {};
    getrusage(RUSAGE_SELF, &used);
    Json out {
        { "scan", args[0] },
        { "files", itemsJson(result.files) },
        { "filesBytes", total },
        { "leftovers", itemsJson(result.leftovers) },
        { "issues", result.issues },
        { "visited", result.visited },
        { "elapsedSeconds", elapsed },
        { "peakRssKiB", used.ru_maxrss },
    };
    // The key appears only for the apps scan, so its absence differs from an empty list.
    if (args[0] == "apps")
        out["apps"] = std::move(apps);
    // File names need not be valid UTF-8, and the default handler would throw on them, outside the
    // try block above. The replace handler writes a replacement character instead.
    std::printf("%s\n", out.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
    return 0;
}

// Internal linkage lets the scan command use the same constant name in its own file.
const bool registered
    = registerCommand({ "storage", "(apps | cleanup | files ROOT [--min BYTES])", storageCommand });

} // namespace
} // namespace tarnel::probe
