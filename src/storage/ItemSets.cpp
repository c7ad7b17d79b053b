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

} // namespace

std::vector<StorageItem> outermostStorageItems(const std::vector<StorageItem>& items)
{
    std::vector<const StorageItem*> kept;
    std::set<std::string_view> seen;
    for (const auto& item : items) {
        if (seen.insert(item.url).second)
            kept.push_back(&item);
    }
    std::stable_sort(kept.begin(), kept.end(),
        [](const StorageItem* a, const StorageItem* b) { return a->url.size() < b->url.size(); });
    // An item lies inside another exactly when one of its folders is a kept path.
    std::set<std::string> normalized;
    for (const auto* item : kept)
        normalized.insert(normalizedPath(item->url));
    std::vector<StorageItem> out;
    for (const auto* item : kept) {
        const std::string self = normalizedPath(item->url);
        bool inside = false;
        if (self != "/" && normalized.count("/"))
            inside = true;
        for (auto up = parentPath(self); !inside && up && *up != "/"; up = parentPath(*up))
            inside = normalized.count(*up) > 0;
        if (!inside)
            out.push_back(*item);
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
    std::unordered_map<std::string, uint64_t> sizes;
    const std::string& top = item.url;
    for (const auto& [path, stamp] : item.descendants) {
        if (!stamp.isRegular())
            continue;
        const uint64_t s = stamp.size < 0 ? 0 : uint64_t(stamp.size);
        sizes[path] = s;
        for (auto up = parentPath(path); up && isSameOrInside(*up, top); up = parentPath(*up)) {
            sizes[*up] += s;
            if (*up == top)
                break;
        }
    }
    for (const auto& [path, stamp] : item.descendants) {
        auto parent = parentPath(path);
        if (!parent)
            continue;
        auto size = sizes.find(path);
        index.children[*parent].push_back(Entry { path, stamp, size == sizes.end() ? 0 : size->second });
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
