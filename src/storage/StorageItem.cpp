#include "storage/StorageItem.h"

#include "base/LocalizedCompare.h"
#include "storage/ItemSets.h"

#include <algorithm>
#include <array>

namespace tarnel {

const char* rawValue(StorageKind kind)
{
    switch (kind) {
    case StorageKind::application: return "application";
    case StorageKind::container: return "container";
    case StorageKind::groupContainer: return "groupContainer";
    case StorageKind::cache: return "cache";
    case StorageKind::preferences: return "preferences";
    case StorageKind::savedState: return "savedState";
    case StorageKind::support: return "support";
    case StorageKind::logs: return "logs";
    case StorageKind::file: return "file";
    }
    return "file";
}

std::optional<StorageKind> storageKindFromRaw(std::string_view raw)
{
    for (int k = 0; k <= int(StorageKind::file); ++k) {
        if (raw == rawValue(StorageKind(k)))
            return StorageKind(k);
    }
    return std::nullopt;
}

uint64_t InstalledApplication::totalBytes() const
{
    // Over pointers: the sort by size asks this of every app, many times per search.
    std::vector<const StorageItem*> pointers;
    pointers.reserve(items.size());
    for (const auto& item : items)
        pointers.push_back(&item);
    uint64_t total = 0;
    for (const StorageItem* item : outermostStorageItems(pointers))
        total += item->bytes;
    return total;
}

bool InstalledApplication::isComplete() const
{
    if (!issues.empty())
        return false;
    return std::all_of(items.begin(), items.end(), [](const StorageItem& i) { return i.complete; });
}

void sortStorageItemsBySize(std::vector<StorageItem>& items)
{
    // A walk meets files in the order the disk keeps them: files of one size go by name.
    const auto name = [](const std::string& url) { return std::string_view(url).substr(url.rfind('/') + 1); };
    std::stable_sort(items.begin(), items.end(), [&](const StorageItem& a, const StorageItem& b) {
        if (a.bytes != b.bytes)
            return a.bytes > b.bytes;
        if (const int order = localizedStandardCompare(name(a.url), name(b.url)))
            return order < 0;
        return a.url < b.url;
    });
}

bool isProtectedContainerName(std::string_view name)
{
    // The desktop's own stores in the data folder: the Trash, the key rings,
    // installed applications, Flatpak's installation, the MIME and icon caches.
    static constexpr std::array<std::string_view, 12> Names { "Trash", "keyrings", "applications", "flatpak",
        "mime", "icons", "fonts", "gvfs-metadata", "recently-used.xbel", "gnome-shell", "desktop-directories",
        "snapd" };
    return std::find(Names.begin(), Names.end(), name) != Names.end();
}

} // namespace tarnel
