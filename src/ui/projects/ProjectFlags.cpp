/*
 * Turns a project's warning states into plain values first and then builds one widget from each
 * value, keeping the order. Nothing is kept between calls: both steps read only the project passed
 * in, so a caller that wants chips for a newer sample has to drop the widgets it holds and ask
 * again.
 */
#include "ui/projects/ProjectFlags.h"

#include "model/Format.h"
#include "ui/kit/Chip.h"
#include "ui/kit/Palette.h"
#include "ui/kit/LineText.h"

namespace tarnel {

std::vector<ProjectFlags::Flag> ProjectFlags::flags(const Project& project)
{
    std::vector<Flag> result;
    if (project.leak) {
        const ServerLeak& leak = *project.leak;
        Flag flag;
        flag.color = Palette::fair();
        flag.symbol = "exclamationmark.triangle.fill";
        // A large leak is described by what the project holds now. The other branch describes
        // growth, so its help text needs both the amount gained and the time it took.
        if (leak.kind == ServerLeak::Kind::large) {
            flag.text = QStringLiteral("high memory");
            flag.help = QStringLiteral("Holding ") + qtext(bytesText(static_cast<double>(project.memory()), false))
                + QStringLiteral(", over the limit set in Settings.");
        } else {
            flag.text = QStringLiteral("leaking");
            flag.help = QStringLiteral("Grew by ") + qtext(bytesText(static_cast<double>(leak.growth), false))
                + QStringLiteral(" in ") + qtext(durationText(leak.window)) + QStringLiteral(".");
        }
        result.push_back(flag);
    }
    if (project.orphan) {
        Flag flag;
        // Every reason other than a deleted folder gets the worktree text, so a reason added to
        // OrphanReason later would land there too.
        flag.text = *project.orphan == OrphanReason::folderDeleted ? QStringLiteral("folder deleted")
                                                                  : QStringLiteral("worktree removed");
        flag.color = Palette::poor();
        flag.symbol = "trash";
        flag.help = QStringLiteral("The folder this server runs in is gone, so there is nothing left for it to serve.");
        result.push_back(flag);
    }
    if (project.isProtected) {
        Flag flag;
        flag.text = QStringLiteral("protected");
        flag.color = Palette::secondaryText();
        flag.symbol = "lock.fill";
        flag.help = QStringLiteral("A database. Cleanup never stops it.");
        result.push_back(flag);
    }
    return result;
}

std::vector<QWidget*> ProjectFlags::chips(const Project& project, QWidget* parent)
{
    std::vector<QWidget*> result;
    for (const Flag& flag : flags(project)) {
        // The parent owns the new chip, but placing it in a layout is left to the caller.
        auto* chip = new Chip(flag.text, flag.color, flag.symbol, parent);
        chip->setToolTip(flag.help);
        chip->setAccessibleName(flag.text);
        result.push_back(chip);
    }
    return result;
}

} // namespace tarnel
