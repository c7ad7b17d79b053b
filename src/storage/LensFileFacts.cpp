/*
 * Turns raw file metadata, a cloud download state and dragged bytes into the storage types; an
 * empty optional means there is nothing to report or the input is refused.
 */
#include "storage/LensFileFacts.h"

#include "platform/DirectoryReader.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tarnel {

std::optional<LensFileAllocation> readFileAllocation(const std::string& path)
{
    platform::EntryFacts facts;
    // A failed stat and a non-regular file end the same way, so callers can't tell them apart.
    if (!platform::statEntry(AT_FDCWD, path.c_str(), facts, nullptr) || !S_ISREG(facts.mode))
        return std::nullopt;
    LensFileAllocation a;
    // Block counts come in 512-byte units whatever the file system's own block size is: 8 blocks
    // give 4096 bytes.
    a.total = facts.blocks * 512;
    a.data = a.total;
    a.fileID = facts.inode;
    a.physicalDevice = facts.device;
    return a;
}

std::optional<LensScanCoverage::Kind> cloudCoverageKind(bool isCloudItem, std::optional<CloudDownloadStatus> status)
{
    if (!isCloudItem)
        return std::nullopt;
    if (!status)
        return LensScanCoverage::Kind::cloudUnavailable;
    switch (*status) {
    case CloudDownloadStatus::current: return std::nullopt;
    case CloudDownloadStatus::notDownloaded: return LensScanCoverage::Kind::cloudOnly;
    case CloudDownloadStatus::other: return LensScanCoverage::Kind::cloudUnavailable;
    }
    // Reached only by a value outside the enumerators, which then counts as unavailable.
    return LensScanCoverage::Kind::cloudUnavailable;
}

std::optional<std::string> storageItemPath(std::string_view bytes)
{
    if (bytes.empty() || bytes[0] != '/' || bytes.find('\0') != std::string_view::npos)
        return std::nullopt;
    return std::string(bytes);
}

} // namespace tarnel
