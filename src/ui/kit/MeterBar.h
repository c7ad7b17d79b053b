#pragma once

#include "ui/kit/DynamicColor.h"

#include <QWidget>

namespace tarnel {

// A one-part bar on a faint track of its own colour; unlike FillGauge it stays visible to
// accessibility.
class MeterBar : public QWidget {
    Q_OBJECT

public:
    MeterBar(double fraction, DynamicColor color, double height, QWidget* parent = nullptr);

    void setFraction(double fraction);
    void setColor(DynamicColor color);
    double fraction() const { return m_fraction; }
    const DynamicColor& color() const { return m_color; }
    double barHeight() const { return m_height; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction;
    DynamicColor m_color;
    double m_height;
};

} // namespace tarnel
