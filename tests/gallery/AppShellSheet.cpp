/*
 * Registers two gallery sheets, one with the status item's icon and menus, one with the main
 * window, all drawn as ordinary child widgets instead of windows. The registrations are constants
 * at file scope, so each name and its builder are handed over during static initialization.
 */
#include "GallerySheet.h"

#include "app/AppIcon.h"
#include "shell/MainWindow.h"
#include "shell/StatusItemMenu.h"

#include <QLabel>
#include <QMenu>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPixmap>

using namespace tarnel;
using namespace tarnel::gallery;

namespace {

// A menu drawn in place, as it looks when it pops up.
QWidget* inPlace(QMenu* menu)
{
    // Dropping the popup window type lets a layout hold the menu; the fixed size keeps the column
    // from stretching it.
    menu->setWindowFlags(Qt::Widget);
    menu->setFixedSize(menu->sizeHint());
    return menu;
}

// The status item's picture at the sizes panels draw it.
QWidget* iconRow()
{
    auto* icons = new QWidget;
    auto* layout = new QHBoxLayout(icons);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int size : { 16, 22, 32, 64 }) {
        auto* label = new QLabel;
        label->setPixmap(QPixmap::fromImage(appIconImage(size)));
        layout->addWidget(label);
    }
    layout->addStretch(1);
    return icons;
}

QWidget* statusMenuSheet(Appearance)
{
    auto* withoutSettings = new StatusItemMenu;
    auto* withSettings = new StatusItemMenu;
    // The callback does nothing; setting it is the only difference between the two menus.
    withSettings->setOpenSettings([] {});
    auto* sheet = column({
        caption(QStringLiteral("Status item icon: 16, 22, 32 and 64 px")),
        iconRow(),
        caption(QStringLiteral("Status item menu, no settings window yet")),
        inPlace(withoutSettings->menu()),
        caption(QStringLiteral("Status item menu with a settings window")),
        inPlace(withSettings->menu()),
    });
    // The sheet takes ownership, so the menu objects live as long as their drawn menus and go with
    // it.
    withoutSettings->setParent(sheet);
    withSettings->setParent(sheet);
    return sheet;
}

QWidget* noStatusAreaSheet(Appearance)
{
    auto* window = new MainWindow;
    window->setWindowFlags(Qt::Widget);
    window->setNoStatusAreaNoteShown(true);
    // The predicate turns down the containers pane alone, and choosing a pane does nothing.
    window->setPaneMenu(paneMenuEntries(false, [](Pane pane) { return pane != Pane::containers; }), [](Pane) {});
    return column({
        caption(QStringLiteral("Main window in a session without a status area (minimum size)")),
        sized(window, 880, 620),
    });
}

const GallerySheetRegistration statusMenu({ QStringLiteral("app-status-menu"), statusMenuSheet });
const GallerySheetRegistration noStatusArea({ QStringLiteral("app-no-status-area"), noStatusAreaSheet });

} // namespace
