#pragma once

#include "ui/kit/DynamicColor.h"

#include <QRectF>
#include <QWidget>

#include <optional>
#include <vector>

namespace tarnel {

// A row of thin bars, one per logical processor, each filled from the bottom by its load.
class CoreStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr double BarWidth = 4;
    static constexpr double BarHeight = 16;
    static constexpr double Gap = 2;

    CoreStrip(std::vector<double> loads, DynamicColor color, QWidget* parent = nullptr);
    void setLoads(std::vector<double> loads);
    const std::vector<double>& loads() const { return m_loads; }
    const DynamicColor& color() const { return m_color; }
    // The strip's size for `cores` bars.
    static QSizeF stripSize(std::size_t cores);
    // The fill of one bar: the load × the bar's height, never below 2 pt (not a number: 2 pt).
    static double fillHeight(double load);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> m_loads;
    DynamicColor m_color;
};

// Four rising bars for a Wi-Fi signal; the quality (0…1) decides how many are lit.
class SignalBars : public QWidget {
    Q_OBJECT
public:
    SignalBars(double quality, DynamicColor color, double height, QWidget* parent = nullptr);
    int litCount() const;
    // The four bars, bottom-aligned in a box `height` tall.
    std::vector<QRectF> barRects() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_quality;
    DynamicColor m_color;
    double m_height;
};

// A strip of one bar per recent probe, the newest at the right edge; a lost probe is a full bar
// in the hot colour.
class LatencyStrip : public QWidget {
    Q_OBJECT
public:
    struct Bar {
        QRectF rect;
        enum class Tone { good, fair, poor, lost } tone = Tone::good;
    };
    LatencyStrip(std::vector<std::optional<double>> history, double ceiling, double height, QWidget* parent = nullptr);
    void setHistory(std::vector<std::optional<double>> history);
    // The bars of `history` in a `size` canvas: at least 30 slots, the entries filling the right end.
    static std::vector<Bar> layout(const std::vector<std::optional<double>>& history, double ceiling, QSizeF size);
    static std::size_t slotCount(std::size_t entries) { return std::max<std::size_t>(entries, 30); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::optional<double>> m_history;
    double m_ceiling;
    double m_height;
};

} // namespace tarnel
