/*
 * Turns a fading arc around the chart with a conical gradient whose angle comes from elapsed time,
 * so a late frame costs smoothness but not pace. setGeometryFrom places the widget, shows or hides
 * it, and starts or stops the 33 ms timer to match; the timer asks for repaints and paintEvent
 * reads the clock.
 */
#include "ui/lens/SunburstScanRing.h"

#include "ui/kit/Palette.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tarnel {

SunburstScanRing::SunburstScanRing(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(33);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Only the band around the ring changes.
        QRegion band(rect(), QRegion::Ellipse);
        // The stroke is 4 wide and centred 6 inside the widget's edge, so it covers 4 to 8 from
        // the edge; 12 clears it with room for smoothed edges.
        const int inset = 12;
        band -= QRegion(rect().adjusted(inset, inset, -inset, -inset), QRegion::Ellipse);
        update(band);
    });
    m_elapsed.start();
}

void SunburstScanRing::setGeometryFrom(const SunburstGeometry& g, bool scanning)
{
    const bool show = scanning && g.outerRadius > 0 && g.holeRadius < g.outerRadius;
    m_radius = g.outerRadius + 10;
    const double side = 2 * (g.outerRadius + 16);
    setGeometry(QRectF(g.centre.x() - side / 2, g.centre.y() - side / 2, side, side).toAlignedRect());
    setVisible(show);
    if (show && !m_timer.isActive())
        m_timer.start();
    else if (!show)
        m_timer.stop();
}

void SunburstScanRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    // At 2,700 ms with a period of 1.8 s, 1.5 turns have passed; fmod keeps 0.5 and the gradient
    // starts at 270 degrees.
    const double turns = std::fmod(double(m_elapsed.elapsed()) / 1000 / m_period, 1.0);
    // Counter-clockwise in Qt's degrees is clockwise on screen once negated.
    QConicalGradient gradient(c, 90 + turns * 360);
    QColor accent = Palette::accent().resolve(this);
    QColor clear = accent;
    clear.setAlphaF(0);
    QColor faint = accent;
    faint.setAlphaF(0.25f);
    gradient.setColorAt(0, accent);
    gradient.setColorAt(0.15, faint);
    gradient.setColorAt(0.45, clear);
    gradient.setColorAt(1, clear);
    QPen pen(QBrush(gradient), 4);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawEllipse(c, m_radius, m_radius);
}

} // namespace tarnel
