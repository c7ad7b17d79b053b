#pragma once

#include "model/Project.h"
#include "ui/kit/DynamicColor.h"

#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace tarnel {

// Up to three warning chips of a project, in this order: a memory leak, a deleted
// folder or worktree, a protected process. They have no container of their own: the
// caller places them in its row.
struct ProjectFlags {
    struct Flag {
        QString text;
        DynamicColor color { 0, 0 };
        std::string symbol;
        QString help;
        bool operator==(const Flag&) const = default;
    };

    static std::vector<Flag> flags(const Project& project);
    // One kit Chip per flag, with its tooltip, parented to `parent`.
    static std::vector<QWidget*> chips(const Project& project, QWidget* parent);
};

} // namespace tarnel
