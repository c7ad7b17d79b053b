#pragma once

#include "ui/kit/DynamicColor.h"

#include <QRectF>
#include <QWidget>

#include <vector>

namespace tarnel {

// One rounded rectangle of a picture: its place and whether it is a track or a fill.
struct PictureCell {
    QRectF rect;
    double radius = 0;
    bool fill = false; // false: the faint track behind
    bool operator==(const PictureCell&) const = default;
};

// One cell per processor core, filled up to a number of cores (fractions fill from the left).
class SettingsCoreCells : public QWidget {
    Q_OBJECT

public:
    SettingsCoreCells(int count, double filled, DynamicColor color, double height, QWidget* parent = nullptr);
    void setCells(int count, double filled);
    static std::vector<PictureCell> layout(int count, double filled, double width, double height);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_count;
    double m_filled;
    DynamicColor m_color;
    double m_height;
};

// Ten equal bars all filled to one level (at least 2 points), 14 points high times the scale.
class SettingsMinuteBars : public QWidget {
    Q_OBJECT

public:
    SettingsMinuteBars(double level, DynamicColor color, QWidget* parent = nullptr);
    void setLevel(double level);
    static std::vector<PictureCell> layout(double level, double width, double height);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_level;
    DynamicColor m_color;
};

// One bar per day of coverage, oldest first; a day with any data shows at least 4 points.
class SettingsDayStrip : public QWidget {
    Q_OBJECT

public:
    SettingsDayStrip(DynamicColor color, QWidget* parent = nullptr);
    void setCoverage(std::vector<double> coverage);
    const std::vector<double>& coverage() const { return m_coverage; }
    static std::vector<PictureCell> layout(const std::vector<double>& coverage, double width, double height);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> m_coverage;
    DynamicColor m_color;
};

} // namespace tarnel
