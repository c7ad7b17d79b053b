/*
 * Turns the scanned apps and leftovers into what the Applications screen shows: filtered and
 * sorted rows, the items to review, the summary tiles and short text lines. Each function works
 * from its arguments alone, so the caller passes the time, the search text and the ticked paths on
 * every call. The filtering functions return pointers into the vectors they are given, while the
 * review list holds copies. Sums that may meet nested items go through outermostStorageItems
 * first, so a folder and a file inside it are not both added.
 */
#include "ui/storage/ApplicationStorageFilter.h"

#include "base/LocalizedCompare.h"
#include "model/Format.h"
#include "storage/ItemMeasurement.h"
#include "storage/ItemSets.h"
#include "storage/StoragePaths.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace tarnel {
namespace {

QString appText(const std::string& bytes) { return QString::fromUtf8(bytes); }

std::string appLastComponent(const std::string& path)
{
    const auto slash = path.rfind('/');
    // "/opt/demo" has its last slash at 4, so the text from 5, "demo", is returned. A path without
    // a slash comes back whole, and one ending in a slash gives an empty string.
    return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

std::string appBytesText(uint64_t bytes) { return bytesText(double(bytes), true); }

} // namespace

const char* rawValue(ApplicationStorageFilter filter)
{
    switch (filter) {
    case ApplicationStorageFilter::all:
        return "All Applications";
    case ApplicationStorageFilter::unused:
        return "Unused";
    case ApplicationStorageFilter::leftovers:
        return "Leftovers";
    }
    // Reached only by a value outside the enum, which then reads as the first filter.
    return "All Applications";
}

// The match is exact, case included: "Unused" gives a filter, "unused" gives nullopt. The caller
// has to choose the fallback for stored text that no longer matches.
std::optional<ApplicationStorageFilter> applicationStorageFilterFromRaw(std::string_view raw)
{
    for (auto filter : AllApplicationStorageFilters)
        if (raw == rawValue(filter))
            return filter;
    return std::nullopt;
}

bool ApplicationsStorageLists::isUnused(const InstalledApplication& app, int64_t now)
{
    // With now at 20000000 the limit is 4448000: an app opened at 4447999 is unused, one opened at
    // 4448000 is not.
    return app.lastOpened && *app.lastOpened < now - UnusedSeconds;
}

bool ApplicationsStorageLists::contains(const QString& text, const QString& query)
{
    return query.isEmpty() || text.contains(query, Qt::CaseInsensitive);
}

std::vector<const InstalledApplication*> ApplicationsStorageLists::filteredApps(
    const std::vector<InstalledApplication>& visible, ApplicationStorageFilter filter, const QString& query,
    bool sortBySize, int64_t now, const std::unordered_map<std::string, uint64_t>* totals)
{
    std::vector<const InstalledApplication*> kept;
    for (const auto& app : visible) {
        if (filter == ApplicationStorageFilter::unused && !isUnused(app, now))
            continue;
        // The name is tried first, then the full path of each item until one matches, so an app
        // can be listed for a folder it owns even when its name does not contain the query.
        if (!query.isEmpty()) {
            bool found = contains(appText(app.name), query);
            for (size_t i = 0; !found && i < app.items.size(); ++i)
                found = contains(appText(app.items[i].url), query);
            if (!found)
                continue;
        }
        // The pointer refers to an element of `visible`, so that vector must outlive the result
        // and must not be resized meanwhile.
        kept.push_back(&app);
    }
    if (sortBySize) {
        // Each size is settled once before sorting, because totalBytes() inside the comparison
        // would run again for every pair compared. An app missing from `totals` is measured here
        // instead.
        std::vector<std::pair<uint64_t, const InstalledApplication*>> keyed;
        keyed.reserve(kept.size());
        for (auto* app : kept) {
            std::optional<uint64_t> total;
            if (totals)
                if (auto known = totals->find(app->url); known != totals->end())
                    total = known->second;
            keyed.push_back({ total ? *total : app->totalBytes(), app });
        }
        // Largest first, with ties left in their incoming order: sizes 5, 9, 5 become 9, then the
        // first 5, then the second.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (size_t i = 0; i < keyed.size(); ++i)
            kept[i] = keyed[i].second;
    } else {
        // The file manager's order: by the user's language, digits by value.
        std::stable_sort(kept.begin(), kept.end(), [](const InstalledApplication* a, const InstalledApplication* b) {
            return localizedStandardCompare(a->name, b->name) < 0;
        });
    }
    return kept;
}

std::vector<const StorageItem*> ApplicationsStorageLists::filteredLeftovers(
    const std::vector<StorageItem>& visible, const QString& query)
{
    std::vector<const StorageItem*> kept;
    // Only the last path component is searched, so a query that matches just a parent folder finds
    // nothing. An empty query keeps every leftover.
    for (const auto& item : visible)
        if (contains(appText(appLastComponent(item.url)), query))
            kept.push_back(&item);
    return kept;
}

std::vector<StorageItem> ApplicationsStorageLists::reviewItems(const std::vector<InstalledApplication>& visibleApps,
    const std::vector<StorageItem>& visibleLeftovers, ApplicationStorageFilter filter, const QString& query,
    const std::set<std::string>& selected)
{
    std::vector<StorageItem> items;
    // Leftovers are narrowed by the search as well as by the ticks: a ticked leftover that the
    // query hides is not reviewed. Items measured in part or carrying a blocked reason are dropped
    // even when ticked.
    if (filter == ApplicationStorageFilter::leftovers) {
        for (const auto* item : filteredLeftovers(visibleLeftovers, query))
            if (selected.count(item->url) && item->complete && !item->blockedReason)
                items.push_back(*item);
        return items;
    }
    // Here neither the query nor the unused filter is applied: ticks on apps that the current list
    // hides still count.
    for (const auto& app : visibleApps) {
        if (app.protectedReason)
            continue;
        auto chosen = selectedStorageItems(app.items, selected);
        items.insert(items.end(), std::make_move_iterator(chosen.begin()), std::make_move_iterator(chosen.end()));
    }
    // Run over the items of all apps together, so nesting between two apps is resolved too, not
    // just nesting inside one.
    return outermostStorageItems(items);
}

ApplicationsStorageLists::Tiles ApplicationsStorageLists::tiles(const std::vector<InstalledApplication>& visibleApps,
    const std::vector<StorageItem>& visibleLeftovers, bool scanned, int64_t now)
{
    Tiles tiles;
    // Before a scan the tiles keep their default dashes, which tells "not known yet" apart from a
    // real zero.
    if (!scanned)
        return tiles;
    tiles.installed = std::to_string(visibleApps.size());
    std::vector<const StorageItem*> all;
    bool complete = true;
    size_t unused = 0;
    for (const auto& app : visibleApps) {
        for (const auto& item : app.items)
            all.push_back(&item);
        // One incomplete app is enough to turn the whole sum into a lower bound, marked with the
        // sign below.
        complete = complete && app.isComplete();
        if (isUnused(app, now))
            ++unused;
    }
    uint64_t sum = 0;
    // The items of all apps are pooled before nesting is resolved; adding up per-app totals could
    // count a shared folder twice.
    for (const StorageItem* item : outermostStorageItems(all))
        sum += item->bytes;
    tiles.appStorage = (complete ? "" : "\u2265 ") + appBytesText(sum);
    tiles.unused = std::to_string(unused);
    uint64_t leftovers = 0;
    for (const auto& item : visibleLeftovers)
        leftovers += item.bytes;
    tiles.leftovers = appBytesText(leftovers);
    return tiles;
}

uint64_t ApplicationsStorageLists::relatedBytes(const InstalledApplication& app)
{
    std::vector<const StorageItem*> related;
    for (const auto& item : app.items)
        if (item.kind != StorageKind::application)
            related.push_back(&item);
    uint64_t sum = 0;
    for (const StorageItem* item : outermostStorageItems(related))
        sum += item->bytes;
    return sum;
}

std::string ApplicationsStorageLists::sizePrefix(const InstalledApplication& app)
{
    return app.isComplete() ? std::string() : std::string("\u2265 ");
}

std::string ApplicationsStorageLists::infoLine(const InstalledApplication& app)
{
    std::string line = "Version " + app.version + " \u00b7 ";
    if (!app.lastOpened)
        return line + "Last opened unknown";
    // The timestamp is converted to local time, so the day shown is the user's own. The month name
    // follows the default locale, but the order of day, month and year is fixed.
    const QDate date = QDateTime::fromSecsSinceEpoch(*app.lastOpened).date();
    return line + "Last opened " + QLocale().toString(date, QStringLiteral("d MMM yyyy")).toStdString();
}

std::set<std::string> ApplicationsStorageLists::withoutAppPaths(const std::set<std::string>& selected,
    const InstalledApplication& app)
{
    std::set<std::string> kept;
    for (const auto& path : selected) {
        bool inside = false;
        // The test runs one way: a ticked path equal to or below an item is dropped, while a
        // ticked parent folder of an item stays.
        for (size_t i = 0; !inside && i < app.items.size(); ++i)
            inside = isSameOrInside(path, app.items[i].url);
        if (!inside)
            kept.insert(path);
    }
    return kept;
}

} // namespace tarnel
