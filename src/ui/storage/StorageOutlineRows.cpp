/*
 * Flattens groups, items and opened folder trees into one row list in display order, and derives
 * checkbox states, size texts and tree keys. Tree rows point at entries inside the trees held by
 * the state, so those trees must outlive the rows. Nothing is cached here: a change to groups or
 * state shows only after the list is worked out again.
 */
#include "ui/storage/StorageOutlineRows.h"

#include "ui/storage/StorageScreenTexts.h"

namespace tarnel {

namespace {

void addOutlineChildren(std::vector<StorageOutlineRow>& rows, const StorageOutlineState& state,
    const StorageTreeIndex& tree, int group, int item, const std::string& parent, int depth)
{
    // A named empty list lets the conditional below yield a reference. With a temporary there, the
    // found list would be copied and the entry pointers in the rows would dangle on return.
    static const std::vector<StorageTreeIndex::Entry> None;
    auto found = tree.children.find(parent);
    const auto& entries = found == tree.children.end() ? None : found->second;
    if (entries.empty()) {
        rows.push_back({ StorageOutlineRow::Kind::emptyFolder, group, item, depth, parent, parent, nullptr, 0 });
        return;
    }
    auto limit = state.limits.find(parent);
    // With 120 entries and no stored limit, 50 are shown and the last row offers 50 more; with a
    // limit of 100 it offers the remaining 20.
    const size_t shown = std::min(entries.size(), limit == state.limits.end() ? OutlinePage : limit->second);
    for (size_t i = 0; i < shown; ++i) {
        const auto& entry = entries[i];
        StorageOutlineRow row { StorageOutlineRow::Kind::entry, group, item, depth, entry.url, parent, &entry };
        rows.push_back(row);
        // A folder listed at depth 30 still gets its row, but its contents are not listed even if
        // it is marked open.
        if (entry.stamp.isDirectory() && state.open.count(entry.url) && depth < OutlineMaxDepth)
            addOutlineChildren(rows, state, tree, group, item, entry.url, depth + 1);
    }
    if (shown < entries.size()) {
        StorageOutlineRow more { StorageOutlineRow::Kind::showMore, group, item, depth, parent, parent };
        more.more = std::min(entries.size() - shown, OutlinePage);
        rows.push_back(more);
    }
}

} // namespace

void StorageOutlineState::forgetBelow(const std::string& folder)
{
    // The folder itself is dropped too, since a path covers itself. Erasing returns the next
    // iterator, so the loop advances only when it keeps an element.
    for (auto it = open.begin(); it != open.end();)
        it = storagePathCovers(folder, *it) ? open.erase(it) : std::next(it);
    for (auto it = limits.begin(); it != limits.end();)
        it = storagePathCovers(folder, it->first) ? limits.erase(it) : std::next(it);
}

std::vector<StorageOutlineRow> storageOutlineRows(
    const std::vector<StorageOutlineGroup>& groups, const StorageOutlineState& state)
{
    std::vector<StorageOutlineRow> rows;
    for (int g = 0; g < int(groups.size()); ++g) {
        const auto& group = groups[size_t(g)];
        if (group.title)
            rows.push_back({ StorageOutlineRow::Kind::groupHeader, g, -1, 0, {}, {}, nullptr, 0 });
        if (group.collapsed)
            continue;
        for (int i = 0; i < int(group.items.size()); ++i) {
            const StorageItem& item = group.items[size_t(i)];
            rows.push_back({ StorageOutlineRow::Kind::root, g, i, 0, item.url, {}, nullptr, 0 });
            if (!state.expanded.count(item.url) || !item.stamp.isDirectory())
                continue;
            auto tree = state.trees.find(item.url);
            // A missing tree and a null one both count as still building.
            if (tree == state.trees.end() || !tree->second) {
                rows.push_back({ StorageOutlineRow::Kind::building, g, i, 0, item.url, {}, nullptr, 0 });
                continue;
            }
            addOutlineChildren(rows, state, *tree->second, g, i, item.url, 0);
        }
    }
    return rows;
}

bool storageParentSelected(const std::string& folder, const std::set<std::string>& selected)
{
    for (const auto& path : selected) {
        if (storagePathCovers(path, folder))
            return true;
    }
    return false;
}

StorageCheck storageRootCheck(const StorageItem& item, const std::set<std::string>& selected, bool locked)
{
    return { true, selected.count(item.url) > 0, !locked && item.complete && !item.blockedReason };
}

// An entry under a selected folder shows ticked but disabled, because the tick comes from the
// folder. Symlinks can show that inherited tick but are never enabled.
StorageCheck storageEntryCheck(const StorageItem& root, const StorageTreeIndex::Entry& entry,
    const std::string& listParent, const std::set<std::string>& selected, bool locked, bool reviewOnly)
{
    if (root.kind == StorageKind::application || reviewOnly)
        return { false, false, false };
    const bool parentSelected = storageParentSelected(listParent, selected);
    StorageCheck check;
    check.on = selected.count(entry.url) > 0 || parentSelected;
    check.enabled = !locked && !parentSelected && root.complete && !root.blockedReason && !entry.stamp.isSymlink();
    return check;
}

std::string storageRootSizeText(const StorageItem& item)
{
    // A complete item of zero bytes gets a normal size text; only an incomplete one becomes
    // "Unavailable".
    if (item.complete)
        return storageSizeText(item.bytes);
    if (item.bytes == 0)
        return "Unavailable";
    return "\u2265 " + storageSizeText(item.bytes);
}

std::string storageTreeKey(const StorageItem& item)
{
    // The separators keep neighbouring numbers apart: 1 and 23 give "1-23", 12 and 3 give "12-3".
    return std::to_string(item.stamp.changed) + "-" + std::to_string(item.stamp.changedNanos) + "-"
        + std::to_string(item.descendants.size());
}

} // namespace tarnel
