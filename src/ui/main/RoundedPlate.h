#pragma once

#include "ui/kit/DynamicColor.h"

#include <QWidget>

namespace tarnel {

// A widget that fills its whole rectangle with one palette colour, rounded at the corners: the
// plate behind a panel of rows.
class RoundedPlate : public QWidget {
    Q_OBJECT

public:
    RoundedPlate(DynamicColor color, double radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DynamicColor m_color;
    double m_radius;
};

} // namespace tarnel
