/*
 * Gathers the texts found below a widget in three passes, so the labels come first, then the
 * chips, then the accessible names; the root's own are not included.
 */
#include "ui/kit/ShownTexts.h"

#include "ui/kit/Chip.h"

#include <QLabel>

namespace tarnel {

QStringList shownTexts(const QWidget& root)
{
    QStringList out;
    for (auto* label : root.findChildren<QLabel*>())
        out << label->text();
    for (auto* chip : root.findChildren<Chip*>())
        out << chip->text();
    for (auto* widget : root.findChildren<QWidget*>())
        if (!widget->accessibleName().isEmpty())
            out << widget->accessibleName();
    return out;
}

} // namespace tarnel
