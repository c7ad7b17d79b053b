#pragma once

#include "storage/StorageItem.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnel {

// The Applications screen's filter chips, in their order.
enum class ApplicationStorageFilter { all, unused, leftovers };

inline constexpr ApplicationStorageFilter AllApplicationStorageFilters[]
    = { ApplicationStorageFilter::all, ApplicationStorageFilter::unused, ApplicationStorageFilter::leftovers };

// "All Applications", "Unused", "Leftovers": the chip's title and the stored form.
const char* rawValue(ApplicationStorageFilter filter);
std::optional<ApplicationStorageFilter> applicationStorageFilterFromRaw(std::string_view raw);

// What the Applications screen derives from the model on every change; no
// state of its own beyond the inputs.
struct ApplicationsStorageLists {
    static constexpr int64_t UnusedSeconds = 15552000; // 180 days

    // Last opened strictly more than 180 days before now; an unknown date is never unused.
    static bool isUnused(const InstalledApplication& app, int64_t now);
    // Localized case-insensitive containment of the query exactly as typed.
    static bool contains(const QString& text, const QString& query);

    // `totals`: each app's totalBytes() by its url, when the caller keeps them (they sum every
    // file of every app, and the sort by size needs them at each keystroke).
    static std::vector<const InstalledApplication*> filteredApps(const std::vector<InstalledApplication>& visible,
        ApplicationStorageFilter filter, const QString& query, bool sortBySize, int64_t now,
        const std::unordered_map<std::string, uint64_t>* totals = nullptr);
    static std::vector<const StorageItem*> filteredLeftovers(const std::vector<StorageItem>& visible, const QString& query);
    static std::vector<StorageItem> reviewItems(const std::vector<InstalledApplication>& visibleApps,
        const std::vector<StorageItem>& visibleLeftovers, ApplicationStorageFilter filter, const QString& query,
        const std::set<std::string>& selected);

    struct Tiles {
        std::string installed = "\u2014";
        std::string appStorage = "\u2014";
        std::string unused = "\u2014";
        std::string leftovers = "\u2014";
    };
    static Tiles tiles(const std::vector<InstalledApplication>& visibleApps, const std::vector<StorageItem>& visibleLeftovers,
        bool scanned, int64_t now);

    // The related files' size: every item but the bundle, nested ones once.
    static uint64_t relatedBytes(const InstalledApplication& app);
    // "≥ " when the app has issues or an item not measured in full.
    static std::string sizePrefix(const InstalledApplication& app);
    // "Version 1.2 · Last opened 3 Mar 2026" / "… · Last opened unknown".
    static std::string infoLine(const InstalledApplication& app);
    // The ticked paths left after an app is ignored: those outside every item of the app.
    static std::set<std::string> withoutAppPaths(const std::set<std::string>& selected, const InstalledApplication& app);
};

} // namespace tarnel
