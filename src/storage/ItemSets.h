#pragma once

#include "storage/StorageItem.h"

#include <map>
#include <string>
#include <vector>

namespace tarnel {

// Drops later items of a path already seen and every item inside another one;
// the rest ordered by path length, shortest first.
std::vector<StorageItem> outermostStorageItems(const std::vector<StorageItem>& items);
// The same without copying: the outermost of the items pointed at, in the same order.
std::vector<const StorageItem*> outermostStorageItems(const std::vector<const StorageItem*>& items);

// Items grouped by path text, each group in input order.
std::map<std::string, std::vector<StorageItem>> storageItemsByPath(const std::vector<StorageItem>& items);

// The folder tree of one measured item, built from its recorded descendants
// alone: each folder's direct entries, largest first, then by name.
struct StorageTreeIndex {
    struct Entry {
        std::string url;
        StorageStamp stamp;
        uint64_t bytes = 0; // a file's size; a folder's regular files below it
    };
    std::map<std::string, std::vector<Entry>> children;

    static StorageTreeIndex build(const StorageItem& item);
};

} // namespace tarnel
