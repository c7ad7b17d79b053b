#pragma once

#include <QFont>

class QWidget;

namespace tarnel {

// The system font at a size in points, where a point is a device-independent pixel (the size
// is given already multiplied by the text scale where a view scales it).
QFont kitFont(double points, QFont::Weight weight = QFont::Normal);

// Sizes of the kit are base sizes times TextScale::shared().
double textScaled(double points);

// Re-lays out and redraws `widget` whenever the text scale changes.
void followTextScale(QWidget* widget);

} // namespace tarnel
