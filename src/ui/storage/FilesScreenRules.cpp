/*
 * Turns a scan's items into a searchable catalog, filters it, and decides when the chosen settings
 * call for a new scan. Both the catalog and the filtered list hold pointers into the caller's
 * items. Nothing here keeps state or reads the clock: the current time comes in as an argument.
 */
#include "ui/storage/FilesScreenRules.h"

#include "storage/CategoryScans.h"
#include "ui/storage/StorageScreenTexts.h"

namespace tarnel {

FilesCatalog FilesCatalog::of(const std::vector<StorageItem>& items)
{
    FilesCatalog catalog;
    catalog.entries.reserve(items.size());
    for (const auto& item : items) {
        QString path = storageShownPath(item.url);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        // The slash is looked up before the path is moved from. Without one, lastIndexOf() gives
        // -1 and the name starts at 0.
        catalog.entries.push_back({ &item, std::move(path), slash + 1 });
    }
    return catalog;
}

bool filesMatch(const FilesCatalog::Entry& entry, const FilesFilter& filter, int64_t nowSeconds)
{
    const StorageItem& item = *entry.item;
    if (item.bytes < uint64_t(std::max(filter.minimumMB, 0)) * 1'000'000ULL)
        return false;
    if (filter.installersOnly && !isInstallerName(storageFileName(item.url)))
        return false;
    // At 30 days a file must be more than 2,592,000 seconds old; one of exactly that age fails.
    if (filter.ageDays != 0 && !(item.modified < nowSeconds - int64_t(filter.ageDays) * 86'400))
        return false;
    if (!filter.query.isEmpty()) {
        const QStringView name = QStringView(entry.path).mid(entry.nameStart);
        if (!name.contains(filter.query, Qt::CaseInsensitive)
            && !entry.path.contains(filter.query, Qt::CaseInsensitive))
            return false;
    }
    return true;
}

std::vector<const StorageItem*> filteredFiles(const FilesCatalog& catalog, const FilesFilter& filter, int64_t nowSeconds)
{
    std::vector<const StorageItem*> matching;
    for (const auto& entry : catalog.entries) {
        if (filesMatch(entry, filter, nowSeconds))
            matching.push_back(entry.item);
    }
    return matching;
}

bool filesNeedRescan(const std::optional<std::string>& scannedRoot, const std::string& fileRoot,
    uint64_t scannedMinimum, int minimumMB, bool scannedProjects, bool includeProjects)
{
    if (!scannedRoot || *scannedRoot != fileRoot)
        return true;
    // A scan made at 50 MB holds nothing smaller, so a choice of 0 needs a new one.
    if (scannedMinimum > uint64_t(std::max(minimumMB, 0)) * 1'000'000ULL)
        return true;
    return scannedProjects != includeProjects;
}

size_t filesShowMoreCount(size_t matching, size_t limit, size_t step)
{
    // With 450 matches, a limit of 200 gives 200 and a limit of 400 gives 50. Comparing first
    // keeps the unsigned subtraction from wrapping.
    return matching > limit ? std::min(matching - limit, step) : 0;
}

} // namespace tarnel
