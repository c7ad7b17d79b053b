#pragma once

#include "ui/lens/SunburstGeometry.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace tarnel {

// The comet that runs around the capacity ring while a scan of the shown location
// runs: a mouse-transparent child over the map that repaints only its own band.
class SunburstScanRing : public QWidget {
    Q_OBJECT
public:
    explicit SunburstScanRing(QWidget* parent);
    // Follows the map's geometry; shown while scanning and the map can be drawn.
    void setGeometryFrom(const SunburstGeometry& geometry, bool scanning);
    void setReduceMotion(bool value) { m_period = value ? 6.0 : 1.8; }
    // Seconds per turn.
    double period() const { return m_period; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    double m_period = 1.8;
    double m_radius = 0;
};

} // namespace tarnel
