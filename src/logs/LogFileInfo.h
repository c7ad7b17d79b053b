#pragma once

#include "logs/LogTime.h"

#include <cstdint>
#include <filesystem>

namespace tarnel {

// One discovered log file; a file that grew or changed is a different value.
struct LogFileInfo {
    std::filesystem::path url; // absolute, "." and ".." resolved
    int64_t size = 0;          // bytes at discovery, always above 0
    LogTime modified = DistantPast;

    const std::filesystem::path& id() const { return url; }
    bool operator==(const LogFileInfo&) const = default;
};

} // namespace tarnel
