/*
 * Holds a fan's speeds with equality and a hash over the same four fields, so a later reading at
 * another speed is unequal though its id matches.
 */
#pragma once

#include "base/Hash.h"

#include <cstdint>

namespace tarnel {

// One fan, identified by its number (from 0).
struct FanInfo {
    int64_t index = 0;
    double rpm = 0;
    double minRPM = 0;
    double maxRPM = 0;

    int64_t id() const { return index; }
    friend bool operator==(const FanInfo&, const FanInfo&) = default;
};

} // namespace tarnel

template <>
struct std::hash<tarnel::FanInfo> {
    size_t operator()(const tarnel::FanInfo& f) const noexcept
    {
        return tarnel::hashValues(f.index, f.rpm, f.minRPM, f.maxRPM);
    }
};
