#pragma once

#include "model/Choice.h"

namespace tarnel {

// What happens to idle development servers.
enum class CleanupMode {
    off,       // left running, not even pointed out
    ask,       // pointed out; the user picks which to stop
    automatic, // stopped without asking, the user is told; a leaking server is left to the user
};

template <>
struct ChoiceTraits<CleanupMode> {
    static constexpr std::array cases {
        std::pair { CleanupMode::off, std::string_view("off") },
        std::pair { CleanupMode::ask, std::string_view("ask") },
        std::pair { CleanupMode::automatic, std::string_view("automatic") },
    };
};

} // namespace tarnel
