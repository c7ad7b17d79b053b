#pragma once

#include "cloud/CloudRecords.h"
#include "storage/SpaceLensSnapshot.h"
#include "storage/StorageStamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// Every virtual cloud path begins with this; nothing on disk lives there.
constexpr std::string_view CloudLensPrefix = "/.tarnel-cloud/";
// The folder that gathers entries whose parent the listing does not hold.
constexpr std::string_view CloudOrphansName = "Not in a folder";

// "/.tarnel-cloud/<service>/<account>": the account id (else its name) made
// safe as one path component.
std::string cloudLensPath(const CloudAccount& account);

// A listing as a space-lens snapshot shaped like a disk scan: one node per
// placed entry under the account's virtual root, names unique per folder
// regardless of case, folder sizes summed from their files, entries without a
// listed parent under "Not in a folder", and the quota as the disk's figures.
// Pure; never fails. A parent chain that never reaches the root, and anything
// below a file, is left out.
SpaceLensSnapshot buildCloudTree(const CloudAccount& account, const std::string& rootID,
    const std::vector<CloudEntry>& entries, double date);

StorageStamp cloudStamp(const CloudEntry* entry, bool folder, std::string_view key);
uint64_t fnv1a64(uint64_t seed, std::string_view text);
constexpr uint64_t FnvOffsetBasis = 0xcbf29ce484222325ull;

// A name as one path component: "/" as "∕", no NUL, "_" before "", "." and "..".
std::string cloudComponent(std::string_view name);

} // namespace tarnel
