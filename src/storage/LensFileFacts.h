#pragma once

#include "storage/LensScanCoverage.h"
#include "storage/SpaceLensNode.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// The allocation of one file, without following links: statx's block count is
// the file's real allocation on Linux. None for anything but a regular file.
std::optional<LensFileAllocation> readFileAllocation(const std::string& path);

// The coverage kind of a cloud item from its download state. Linux has no such
// state, so the walker never asks; kept for cloud listings that report one.
enum class CloudDownloadStatus { current, notDownloaded, other };
std::optional<LensScanCoverage::Kind> cloudCoverageKind(bool isCloudItem, std::optional<CloudDownloadStatus> status);

// The path carried by a dragged storage item: its bytes, when they are an
// absolute path without NUL. Paths are raw bytes, so no UTF-8 check is made.
std::optional<std::string> storageItemPath(std::string_view bytes);

} // namespace tarnel
