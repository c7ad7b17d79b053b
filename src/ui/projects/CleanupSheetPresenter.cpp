/*
 * Ties the life of one sheet to a flag: flagChanged answers the flag going up or down, and the
 * sheet's finished signal leads back to lowering the flag.
 */
#include "app/AppModel.h"
#include "ui/projects/CleanupSheetPresenter.h"

#include "ui/projects/CleanupSheet.h"

#include <QWidget>

namespace tarnel {

CleanupSheetPresenter::CleanupSheetPresenter(AppModel& model, QWidget* window)
    : QObject(window), m_model(model), m_window(window)
{
    m_connection = std::make_unique<Connection>(m_model.showCleanupChanged().connect([this] { flagChanged(); }));
    // The flag may be up already, and no change signal would announce that.
    flagChanged();
}

CleanupSheetPresenter::~CleanupSheetPresenter()
{
    // The sheet is a child of the window and may have been deleted with it; the QPointer is null
    // then.
    if (m_sheet)
        delete m_sheet.data();
}

void CleanupSheetPresenter::flagChanged()
{
    if (!m_model.showCleanup()) {
        if (m_sheet)
            m_sheet->reject();
        return;
    }
    if (m_sheet)
        return;
    // Made fresh for every presentation: the ticks are seeded again each time.
    m_sheet = new CleanupSheet(m_model, {}, m_window ? m_window->window() : nullptr);
    CleanupSheet* sheet = m_sheet;
    // Deletion waits for the event loop because the sheet may still be running its own code, as
    // stopChosen does after accept. The pointer is cleared before the flag drops, so a flagChanged
    // set off by that finds no sheet to reject.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        sheet->deleteLater();
        m_sheet = nullptr;
        m_model.setShowCleanup(false);
    });
    m_sheet->open();
}

} // namespace tarnel
