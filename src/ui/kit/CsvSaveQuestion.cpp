/*
 * Runs a modal save dialog and returns the one chosen path.
 */
#include "ui/kit/CsvSaveQuestion.h"

#include <QFileDialog>

namespace tarnel {

QString askForCsvPath(QWidget* parent, const QString& title, const QString& suggestedPath, const QString& filter)
{
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(filter);
    // Set before exec(), so that the dialog itself completes the name before it asks about
    // replacing a file.
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(suggestedPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

} // namespace tarnel
