#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tarnel {

struct UnpackLimits {
    uint64_t maxBytes = uint64_t(2) << 30; // everything unpacked together
    uint64_t maxEntries = 200'000;
};

// Unpacks an update archive (tar, compressed or not, or zip) whose one top folder
// `tarnel/` is laid out as an install folder, into `destination`, which it creates
// and which must not exist yet. Refused, with the reason: an entry outside
// `tarnel/`, with `..` or an absolute path, a link whose target leaves the folder,
// a hard link, a device, pipe or socket, a set-id bit, the same name twice, or more
// than the limits allow. What was unpacked is left for the caller to remove.
std::optional<std::string> unpackUpdateArchive(const std::filesystem::path& archive,
    const std::filesystem::path& destination, const UnpackLimits& limits = {});

} // namespace tarnel
