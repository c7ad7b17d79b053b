#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// One release as the update feed describes it.
struct UpdateRelease {
    std::string version;   // shown to users
    int64_t build = 0;     // compared with the running program's build number
    std::string url;       // the archive's absolute https address
    std::string sha256;    // the archive's digest in hexadecimal, either letter case
    std::string signature; // base64 Ed25519 signature of the archive's bytes
    // The oldest C library version the release runs on, as dotted numbers.
    std::optional<std::string> minimumSystemVersion;
    std::optional<std::vector<std::string>> notes; // carried, never read by the updater

    bool operator==(const UpdateRelease&) const = default;
};

} // namespace tarnel
