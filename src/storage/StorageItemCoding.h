#pragma once

#include "storage/StorageItem.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// The stored forms of the scanner's records: a stamp with the keys device,
// inode, size, modified, modifiedNanos, changed, changedNanos, mode; a known
// application with path, bundleID, name.
namespace tarnel {

nlohmann::json encodeStamp(const StorageStamp& stamp);
// None unless every key holds a number of its range.
std::optional<StorageStamp> decodeStamp(const nlohmann::json& json);

nlohmann::json encodeKnownApps(const std::vector<KnownStorageApp>& apps);
// Entries that are not objects of three texts are left out.
std::vector<KnownStorageApp> decodeKnownApps(const nlohmann::json& json);

} // namespace tarnel
