#pragma once

#include "ui/kit/Backdrop.h"
#include "ui/kit/DynamicColor.h"

#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

namespace tarnel {

// A horizontal capsule filled by one or more coloured parts one after the other.
class FillGauge : public QWidget {
    Q_OBJECT

public:
    struct Part {
        double fraction = 0; // share of the gauge's width, 0 to 1
        DynamicColor color;
        bool operator==(const Part&) const = default;
    };

    FillGauge(std::vector<Part> parts, DynamicColor track, double height, QWidget* parent = nullptr);
    FillGauge(const std::vector<std::pair<double, DynamicColor>>& parts, DynamicColor track, double height,
        QWidget* parent = nullptr);

    void setParts(std::vector<Part> parts);
    void setTrack(DynamicColor track);
    void setGaugeHeight(double height);
    // The plain colour the gauge sits on, when its parent draws one under all of it: see Backdrop.
    void setBackdrop(std::optional<DynamicColor> backdrop)
    {
        m_backdrop.set(*this, backdrop);
        update();
    }
    const std::vector<Part>& parts() const { return m_parts; }
    const DynamicColor& track() const { return m_track; }
    double gaugeHeight() const { return m_height; }

    // Each fraction limited to 0…1 (not a number: 0), in order.
    static std::vector<double> limitedFractions(const std::vector<Part>& parts);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF gaugeRect() const;

    std::vector<Part> m_parts;
    DynamicColor m_track;
    double m_height;
    std::optional<std::vector<double>> m_drawn; // the limited fractions last painted
    Backdrop m_backdrop;
};

// The two parts of a processor gauge: user, then system at half opacity, both hot from 90 %.
std::vector<std::pair<double, DynamicColor>> cpuGaugeParts(double user, double system);

} // namespace tarnel
