#pragma once

#include "base/Hash.h"
#include "model/Choice.h"

#include <cstdint>

namespace tarnel {

// A suspected memory leak of a development server.
struct ServerLeak {
    enum class Kind {
        large,   // memory reached the user's leak size
        growing, // memory kept growing by at least the user's growth size
    };

    Kind kind = Kind::large;
    uint64_t growth = 0; // bytes gained over `window`; 0 for large
    double window = 0;   // seconds; 600 for large

    friend bool operator==(const ServerLeak&, const ServerLeak&) = default;
};

template <>
struct ChoiceTraits<ServerLeak::Kind> {
    static constexpr std::array cases {
        std::pair { ServerLeak::Kind::large, std::string_view("large") },
        std::pair { ServerLeak::Kind::growing, std::string_view("growing") },
    };
};

} // namespace tarnel

template <>
struct std::hash<tarnel::ServerLeak> {
    size_t operator()(const tarnel::ServerLeak& l) const noexcept
    {
        return tarnel::hashValues(l.kind, l.growth, l.window);
    }
};
