#pragma once

#include "base/Hash.h"
#include "model/Date.h"

#include <cstdint>

namespace tarnel {

// One point of a project's history.
struct ServerSample {
    Date date {};
    uint64_t memory = 0; // bytes
    double cpu = 0;      // cores

    friend bool operator==(const ServerSample&, const ServerSample&) = default;
};

} // namespace tarnel

template <>
struct std::hash<tarnel::ServerSample> {
    size_t operator()(const tarnel::ServerSample& s) const noexcept
    {
        return tarnel::hashValues(s.date, s.memory, s.cpu);
    }
};
