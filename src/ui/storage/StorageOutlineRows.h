#pragma once

#include "storage/ItemSets.h"
#include "storage/StorageItem.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The rows of a storage outline (optional group headers, one row per item, and
// the folder tree under each opened item) worked out as a flat list, and the rules
// of their checkboxes.
namespace tarnel {

// One group of an outline: a category with a header row, or (no title) the items alone.
struct StorageOutlineGroup {
    std::optional<QString> title;
    std::string symbol;
    std::vector<StorageItem> items;
    bool collapsed = false;
    bool allSelected = false;
    bool checkEnabled = false;
    QString checkLabel;  // read by accessibility: "Select all Caches"
    QString countText;   // "12 items"
    QString sizeText;
};

struct StorageOutlineRow {
    enum class Kind { groupHeader, root, building, entry, emptyFolder, showMore };
    Kind kind = Kind::root;
    int group = 0;
    int item = -1;          // the item's index in its group (all rows below a root)
    int depth = 0;          // the list's nesting below the root (0: directly under it)
    std::string path;       // root: the item's path; entry: the entry's; showMore/emptyFolder: the folder
    std::string listParent; // entry: the folder whose list holds it
    const StorageTreeIndex::Entry* entry = nullptr;
    size_t more = 0;        // showMore: the rows one press adds
};

// What the outline keeps while it lives: opened items and folders, page sizes and
// built trees.
struct StorageOutlineState {
    std::set<std::string> expanded;           // item paths
    std::set<std::string> open;               // folder paths inside items
    std::map<std::string, size_t> limits;     // folder path → rows shown
    std::map<std::string, std::shared_ptr<const StorageTreeIndex>> trees; // item path → its tree

    // Closing a folder (or an item) forgets what was opened and paged below it.
    void forgetBelow(const std::string& folder);
};

inline constexpr size_t OutlinePage = 50;
inline constexpr int OutlineMaxDepth = 30;

std::vector<StorageOutlineRow> storageOutlineRows(
    const std::vector<StorageOutlineGroup>& groups, const StorageOutlineState& state);

// Some selected path covers the folder (the folder is it or lies inside it).
bool storageParentSelected(const std::string& folder, const std::set<std::string>& selected);

struct StorageCheck {
    bool shown = true;
    bool on = false;
    bool enabled = false;
};
StorageCheck storageRootCheck(const StorageItem& item, const std::set<std::string>& selected, bool locked);
StorageCheck storageEntryCheck(const StorageItem& root, const StorageTreeIndex::Entry& entry,
    const std::string& listParent, const std::set<std::string>& selected, bool locked, bool reviewOnly);

// The size shown for an item: "≥ " for a partly read one, "Unavailable" when nothing was measured.
std::string storageRootSizeText(const StorageItem& item);

// The tree of an item is built again only when its stamp or its number of entries changed.
std::string storageTreeKey(const StorageItem& item);

} // namespace tarnel
