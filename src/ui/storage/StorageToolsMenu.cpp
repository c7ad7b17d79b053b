/*
 * Offers a button whose menu opens two kinds of sheet, with at most one of each kind opened from
 * here at a time. A flag for each kind is raised when its sheet opens and lowered by that sheet's
 * finished signal; a request made in between is ignored.
 */
#include "ui/storage/StorageToolsMenu.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/storage/StorageSeams.h"

#include <QDialog>
#include <QMenu>

namespace tarnel {

StorageToolsMenu::StorageToolsMenu(StorageModel& storage, QWidget* parent)
    : QToolButton(parent)
    , m_storage(storage)
{
    setText(QStringLiteral("More"));
    setIcon(Symbols::icon("ellipsis.circle"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setCursor(Qt::PointingHandCursor);
    auto menu = new QMenu(this);
    menu->addAction(QStringLiteral("Ignored Items\u2026"), this, [this] { openSheet(true); });
    menu->addAction(QStringLiteral("Removal History\u2026"), this, [this] { openSheet(false); });
    setMenu(menu);
}

void StorageToolsMenu::openSheet(bool exclusions)
{
    bool& shown = exclusions ? m_exclusions : m_history;
    if (shown)
        return;
    QDialog* sheet = makeHistorySheet(m_storage, exclusions, window());
    shown = true;
    // The sheet deletes itself on closing, so no pointer to it is kept here, only the flag.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // Passing this as the context ends the connection if the button is destroyed first, so the
    // lambda cannot write to a flag that is gone.
    connect(sheet, &QDialog::finished, this, [this, exclusions] {
        (exclusions ? m_exclusions : m_history) = false;
    });
    sheet->open();
}

} // namespace tarnel
