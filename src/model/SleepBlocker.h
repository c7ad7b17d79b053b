#pragma once

#include "model/Date.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tarnel {

// A power assertion (on Linux a logind inhibitor) that keeps the computer awake.
struct SleepBlocker {
    int32_t pid = 0;
    uint64_t assertionID = 0; // 0 when not reported
    std::string reason;       // its reason, else its name, else its type
    std::string type;
    std::optional<Date> since;

    // "812:4242": keeps two assertions of one process apart.
    std::string id() const { return std::to_string(pid) + ":" + std::to_string(assertionID); }
    friend bool operator==(const SleepBlocker&, const SleepBlocker&) = default;
};

} // namespace tarnel
