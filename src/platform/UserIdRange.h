#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tarnel {

// The ids the system hands to people, from UID_MIN and UID_MAX of
// /etc/login.defs (1000 and 60000 when the file or a key is missing). Ids
// below the range belong to the system's own services, ids above it to
// dynamic service users and containers; 65534 is `nobody`.
struct UserIdRange {
    uint32_t first = 1000;
    uint32_t last = 60000;

    bool isPerson(uint32_t uid) const { return uid >= first && uid <= last && uid != NobodyId; }

    static constexpr uint32_t NobodyId = 65534;
};

// Reads UID_MIN and UID_MAX by name; comments, other keys and values that
// are not plain numbers are skipped. A range that ends before it starts
// falls back to the defaults.
UserIdRange parseUserIdRange(std::string_view text);
UserIdRange readUserIdRange(const std::filesystem::path& file = "/etc/login.defs");

} // namespace tarnel
