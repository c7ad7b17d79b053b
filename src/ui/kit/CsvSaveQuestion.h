#pragma once

#include <QString>

class QWidget;

namespace tarnel {

// Asks where to save a CSV file, starting at `suggestedPath`. A name typed without an extension
// gets ".csv" (and the question whether to replace a file is asked about that name), as a file
// that only a spreadsheet reads must say what it is. Empty when cancelled.
QString askForCsvPath(QWidget* parent, const QString& title, const QString& suggestedPath, const QString& filter);

} // namespace tarnel
