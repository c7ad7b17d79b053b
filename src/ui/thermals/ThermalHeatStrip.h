#pragma once

#include <QWidget>

#include <optional>
#include <vector>

namespace tarnel {

// One bar per sensor, filled and coloured by its temperature; hovering picks a bar.
// Idle sensors (no reading) are drawn as empty tracks.
class ThermalHeatStrip : public QWidget {
    Q_OBJECT
public:
    explicit ThermalHeatStrip(QWidget* parent = nullptr);
    void setReadings(std::vector<std::optional<double>> readings);
    void setHovered(std::optional<int> hovered);
    std::optional<int> hovered() const { return m_hovered; }
    QSize sizeHint() const override;

signals:
    void hoveredChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::vector<std::optional<double>> m_readings;
    std::optional<int> m_hovered;
};

} // namespace tarnel
