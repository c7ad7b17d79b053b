#include "ui/kit/KitFont.h"

#include "ui/kit/TextScale.h"

#include <QWidget>

namespace tarnel {

namespace {

// Qt converts point sizes at 96 dots per inch on a standard screen: 0.75 point is one pixel.
constexpr double PointsPerPixel = 0.75;

} // namespace

QFont kitFont(double points, QFont::Weight weight)
{
    QFont font;
    font.setPointSizeF(std::max(points, 1.0) * PointsPerPixel);
    font.setWeight(weight);
    return font;
}

double textScaled(double points)
{
    return TextScale::shared().scaled(points);
}

void followTextScale(QWidget* widget)
{
    QObject::connect(&TextScale::shared(), &TextScale::changed, widget, [widget] {
        widget->updateGeometry();
        widget->update();
    });
}

} // namespace tarnel
