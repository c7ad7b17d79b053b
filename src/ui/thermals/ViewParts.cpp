/*
 * Makes scaled labels, grades a charge percentage into a colour, and swaps a layout's body widget
 * in place.
 */
#include "ui/thermals/ViewParts.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextScale.h"
#include "ui/kit/PlainText.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tarnel {

QLabel* tintedLabel(const QString& text, double points, QFont::Weight weight, const QWidget* owner,
    const DynamicColor* color)
{
    auto l = plainLabel(text);
    l->setFont(kitFont(points * TextScale::shared().value(), weight));
    if (color)
        l->setStyleSheet("color: " + color->resolve(owner).name(QColor::HexArgb) + ";");
    return l;
}

const DynamicColor& chargeLevelColor(double percent)
{
    // Tested from the lowest band up: 10 gives hot, 10.5 and 20 give disk, 20.5 gives battery.
    if (percent <= 10)
        return Palette::hot();
    if (percent <= 20)
        return Palette::disk();
    return Palette::battery();
}

void replaceBody(QVBoxLayout* layout, QWidget*& body, QWidget* next)
{
    if (body) {
        layout->removeWidget(body);
        body->hide();
        body->setParent(nullptr);
        body->deleteLater();
    }
    // `body` is the caller's own pointer, so the next call finds this widget to remove.
    body = next;
    layout->addWidget(next);
}

} // namespace tarnel
