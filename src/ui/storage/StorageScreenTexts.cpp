/*
 * Turns storage values into the short texts the screens show, and answers a few questions about
 * paths. The functions keep no state; both item summaries format their sums through
 * storageSizeText, so sizes read alike everywhere they appear.
 */
#include "ui/storage/StorageScreenTexts.h"

#include "base/Utf8.h"
#include "model/Format.h"
#include "storage/ItemSets.h"
#include "storage/StoragePaths.h"

#include <algorithm>

namespace tarnel {

std::string storageSizeText(uint64_t bytes)
{
    return bytesText(double(bytes), true);
}

std::string storageItemsSizeText(const std::vector<StorageItem>& items)
{
    // Only outermost items are added: a folder of 100 bytes listed with a 40 byte file inside it
    // gives 100, not 140.
    uint64_t sum = 0;
    for (const auto& item : outermostStorageItems(items))
        sum += item.bytes;
    const std::string text = storageSizeText(sum);
    const bool partial = std::any_of(items.begin(), items.end(), [](const StorageItem& i) { return !i.complete; });
    if (items.empty() || !partial)
        return text;
    if (sum == 0)
        return "Unavailable";
    return "\u2265 " + text;
}

std::string storageScannedLine(Date date, Date now)
{
    const double elapsed = std::chrono::duration<double>(now - date).count();
    // A scan date ahead of now gives a negative span and also lands here.
    if (elapsed < 60)
        return "Scanned Just now";
    return "Scanned " + durationText(elapsed) + " ago";
}

std::string storageIssuesLabel(size_t count)
{
    return "Partial results \u00b7 " + std::to_string(count) + (count == 1 ? " item" : " items")
        + " couldn't be fully scanned";
}

std::string storageSelectionSummary(const std::vector<StorageItem>& items)
{
    uint64_t sum = 0;
    for (const auto& item : items)
        sum += item.bytes;
    return std::to_string(items.size()) + " selected \u00b7 " + storageSizeText(sum);
}

QString storageShownPath(const std::string& raw)
{
    return QString::fromStdString(terminalSafe(raw));
}

std::string storageFileName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return path;
    // A trailing slash is dropped and the rest tried again: "/a/b/" becomes "/a/b" and gives "b".
    // The size check stops at "/".
    if (slash + 1 == path.size())
        return path.size() == 1 ? path : storageFileName(path.substr(0, slash));
    return path.substr(slash + 1);
}

std::string storageFolderName(const std::string& path)
{
    return parentPath(path).value_or("/");
}

bool storagePathCovers(const std::string& folder, const std::string& path)
{
    // The arguments swap places here: isSameOrInside takes the path first.
    return isSameOrInside(path, folder);
}

} // namespace tarnel
