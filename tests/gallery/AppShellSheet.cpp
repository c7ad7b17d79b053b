#include "GallerySheet.h"

#include "app/MainWindow.h"
#include "app/StatusItemMenu.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>

using namespace tarnel;
using namespace tarnel::gallery;

namespace {

// A menu drawn in place, as it looks when it pops up.
QWidget* inPlace(QMenu* menu)
{
    menu->setWindowFlags(Qt::Widget);
    menu->setFixedSize(menu->sizeHint());
    return menu;
}

QWidget* statusMenuSheet(Appearance)
{
    auto* withoutSettings = new StatusItemMenu;
    auto* withSettings = new StatusItemMenu;
    withSettings->setOpenSettings([] {});
    auto* sheet = column({
        caption(QStringLiteral("Status item menu (right click), before a settings window exists")),
        inPlace(withoutSettings->menu()),
        caption(QStringLiteral("With the settings window")),
        inPlace(withSettings->menu()),
    });
    withoutSettings->setParent(sheet);
    withSettings->setParent(sheet);
    return sheet;
}

QWidget* noStatusAreaSheet(Appearance)
{
    auto* window = new MainWindow;
    window->setWindowFlags(Qt::Widget);
    window->setNoStatusAreaNoteShown(true);
    window->setPaneMenu(paneMenuEntries(false, [](Pane pane) { return pane != Pane::containers; }), [](Pane) {});
    return column({
        caption(QStringLiteral("Main window in a session without a status area (minimum size)")),
        sized(window, 880, 620),
    });
}

const GallerySheetRegistration statusMenu({ QStringLiteral("app-status-menu"), statusMenuSheet });
const GallerySheetRegistration noStatusArea({ QStringLiteral("app-no-status-area"), noStatusAreaSheet });

} // namespace
