#pragma once

#include "model/Choice.h"

namespace tarnel {

// Why a project's folder is gone.
enum class OrphanReason {
    folderDeleted,
    worktreeRemoved, // it was a git worktree that has been removed
};

template <>
struct ChoiceTraits<OrphanReason> {
    static constexpr std::array cases {
        std::pair { OrphanReason::folderDeleted, std::string_view("folderDeleted") },
        std::pair { OrphanReason::worktreeRemoved, std::string_view("worktreeRemoved") },
    };
};

} // namespace tarnel
