#include "shell/PaneMenu.h"

#include <QAction>
#include <QMenu>

namespace tarnel {

void fillPaneMenu(QMenu* menu, const std::vector<PaneMenuEntry>& entries, const std::function<void(Pane)>& open)
{
    menu->clear();
    for (const PaneMenuEntry& entry : entries) {
        QAction* action = menu->addAction(entry.title);
        action->setShortcut(entry.shortcut);
        const Pane pane = entry.pane;
        QObject::connect(action, &QAction::triggered, menu, [open, pane] { open(pane); });
    }
    // A menu with nothing to offer stays off the menu bar.
    menu->menuAction()->setVisible(!entries.empty());
}

} // namespace tarnel
