#include "storage/ItemSets.h"

#include "base/LocalizedCompare.h"
#include "storage/StoragePaths.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace tarnel {
namespace {

std::string_view fileName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// parentPath without the copy: "/" for a path right below it, none for "/" and a
// text without a slash. The view lies inside the path given.
std::optional<std::string_view> parentPathView(std::string_view path)
{
    if (path == "/")
        return std::nullopt;
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// Whether a path is already in the form normalizedPath gives: from the root, no empty,
// "." or ".." part, no slash at the end.
bool isPlainStoragePath(std::string_view path)
{
    if (path.empty() || path[0] != '/')
        return false;
    if (path == "/")
        return true;
    size_t i = 1;
    while (true) {
        const size_t j = std::min(path.find('/', i), path.size());
        const std::string_view part = path.substr(i, j - i);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (j == path.size())
            return true;
        i = j + 1;
    }
}

} // namespace

std::vector<StorageItem> outermostStorageItems(const std::vector<StorageItem>& items)
{
    std::vector<const StorageItem*> pointers;
    pointers.reserve(items.size());
    for (const auto& item : items)
        pointers.push_back(&item);
    std::vector<StorageItem> out;
    for (const StorageItem* item : outermostStorageItems(pointers))
        out.push_back(*item);
    return out;
}

std::vector<const StorageItem*> outermostStorageItems(const std::vector<const StorageItem*>& items)
{
    std::vector<const StorageItem*> kept;
    std::set<std::string_view> seen;
    for (const StorageItem* item : items) {
        if (seen.insert(item->url).second)
            kept.push_back(item);
    }
    std::stable_sort(kept.begin(), kept.end(),
        [](const StorageItem* a, const StorageItem* b) { return a->url.size() < b->url.size(); });
    // An item lies inside another exactly when one of its folders is a kept path.
    std::set<std::string> normalized;
    for (const auto* item : kept)
        normalized.insert(normalizedPath(item->url));
    std::vector<const StorageItem*> out;
    for (const auto* item : kept) {
        const std::string self = normalizedPath(item->url);
        bool inside = false;
        if (self != "/" && normalized.count("/"))
            inside = true;
        for (auto up = parentPath(self); !inside && up && *up != "/"; up = parentPath(*up))
            inside = normalized.count(*up) > 0;
        if (!inside)
            out.push_back(item);
    }
    return out;
}

std::map<std::string, std::vector<StorageItem>> storageItemsByPath(const std::vector<StorageItem>& items)
{
    std::map<std::string, std::vector<StorageItem>> out;
    for (const auto& item : items)
        out[item.url].push_back(item);
    return out;
}

StorageTreeIndex StorageTreeIndex::build(const StorageItem& item)
{
    StorageTreeIndex index;
    // Every key is a recorded path or a folder part of one, viewed in place: a tree of
    // 100,000 entries makes no string per entry and level for its sums.
    std::unordered_map<std::string_view, uint64_t> sizes;
    sizes.reserve(item.descendants.size() + 1);
    const std::string& top = item.url;
    const std::string normalTop = normalizedPath(top);
    for (const auto& [path, stamp] : item.descendants) {
        if (!stamp.isRegular())
            continue;
        const uint64_t s = stamp.size < 0 ? 0 : uint64_t(stamp.size);
        sizes[path] = s;
        // A path in its plain form has plain folders, each its own normal form; any
        // other is held against the top as the path rules read it.
        const bool plain = isPlainStoragePath(path);
        for (auto up = parentPathView(path); up; up = parentPathView(*up)) {
            const bool inside = plain
                ? (*up == normalTop || normalTop == "/"
                      || (up->size() > normalTop.size() && up->starts_with(normalTop) && (*up)[normalTop.size()] == '/'))
                : isSameOrInside(*up, top);
            if (!inside)
                break;
            sizes[*up] += s;
            if (*up == top)
                break;
        }
    }
    // Each folder's list found once in the ordered map, then by a view of its path.
    std::unordered_map<std::string_view, std::vector<Entry>*> lists;
    for (const auto& [path, stamp] : item.descendants) {
        const auto parent = parentPathView(path);
        if (!parent)
            continue;
        auto list = lists.find(*parent);
        if (list == lists.end())
            list = lists.emplace(*parent, &index.children[std::string(*parent)]).first;
        auto size = sizes.find(path);
        list->second->push_back(Entry { path, stamp, size == sizes.end() ? 0 : size->second });
    }
    for (auto& [parent, entries] : index.children) {
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            if (a.bytes != b.bytes)
                return a.bytes > b.bytes;
            return localizedStandardCompare(fileName(a.url), fileName(b.url)) < 0;
        });
    }
    return index;
}

} // namespace tarnel
