#pragma once

#include "storage/StorageItem.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// The Files screen's filters: minimum size (1 MB = 1,000,000 bytes), minimum age in
// days since modification (0: any), installers only, and the search as typed.
struct FilesFilter {
    int minimumMB = 50;
    int ageDays = 0;
    bool installersOnly = false;
    QString query;
};

// The files of a scan with their path as shown, made once per scan so that a
// keystroke only compares texts.
struct FilesCatalog {
    struct Entry {
        const StorageItem* item;
        QString path;
        qsizetype nameStart; // where the file name starts in path
    };
    std::vector<Entry> entries;

    // The items must outlive the catalog.
    static FilesCatalog of(const std::vector<StorageItem>& items);
};

// The visible files that pass the filter, in the scan's order (largest first);
// they point into the catalog's items.
// nowSeconds: the current time, seconds since 1970.
std::vector<const StorageItem*> filteredFiles(const FilesCatalog& catalog, const FilesFilter& filter, int64_t nowSeconds);
bool filesMatch(const FilesCatalog::Entry& entry, const FilesFilter& filter, int64_t nowSeconds);

// The last scan's folder, minimum or project setting differs from what is chosen
// now (a higher minimum than the scanned one narrows the list without a scan).
bool filesNeedRescan(const std::optional<std::string>& scannedRoot, const std::string& fileRoot,
    uint64_t scannedMinimum, int minimumMB, bool scannedProjects, bool includeProjects);

// How many rows a press of the show-more button adds (0: no button).
size_t filesShowMoreCount(size_t matching, size_t limit, size_t step);

inline constexpr size_t FilesPage = 200;

} // namespace tarnel
