/*
 * Gives a sheet its size and background and installs its root column, which is returned for the
 * caller to fill.
 */
#include "ui/storage/StorageSheetFrame.h"

#include "ui/kit/Palette.h"
#include "ui/kit/TextScale.h"

#include <QBoxLayout>
#include <QWidget>

namespace tarnel {

QVBoxLayout* frameStorageSheet(QWidget* sheet, double width, double height)
{
    const double scale = TextScale::shared().value();
    // Adding 0.5 before the cast rounds to the nearest pixel: 333 at a scale of 1.15 is 382.95 and
    // becomes 383, not 382.
    sheet->setFixedSize(int(width * scale + 0.5), int(height * scale + 0.5));
    QPalette background = sheet->palette();
    background.setColor(QPalette::Window, Palette::windowBackground().resolve(sheet));
    sheet->setPalette(background);
    sheet->setAutoFillBackground(true);
    auto column = new QVBoxLayout(sheet);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    return column;
}

} // namespace tarnel
