#pragma once

#include "ui/metrics/HeroConfig.h"
#include "model/HistoryRange.h"
#include "model/Metric.h"
#include "sampling/SeriesPoint.h"
#include "ui/kit/Card.h"

#include <vector>

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace tarnel {

class AreaChart;
class Chip;
class FillGauge;
class BigFigure;
class RangePicker;
class ToneLabel;

// The first card of a metric's page: the current figure with its caption, gauge, badge and
// rows beside (or, on a narrow page, above) the range picker and the chart, live or over the
// chosen range.
class HeroCard : public Card {
    Q_OBJECT
public:
    static constexpr double WideFrom = 650;   // points of page width, times the text scale
    static constexpr double WideHeight = 190; // times the text scale
    static constexpr double StackedHeight = 360;
    static constexpr double FigureWidth = 190;

    explicit HeroCard(Metric metric, QWidget* parent = nullptr);

    // Whether a page this wide lays the hero out side by side.
    static bool wideFor(double pageWidth, double textScale);
    void setPageWidth(double width);
    bool isWide() const { return m_wide; }

    void setConfig(const HeroConfig& config);
    // What the chart draws: the live series for the live range, else the loaded history.
    // `unreported`: the live figure this computer does not report at all (no graphics processor,
    // no power reading); the live chart then says so instead of collecting forever.
    void setChart(HistoryRange range, std::vector<SeriesPoint> points, std::vector<SeriesPoint> secondary, bool loading,
        std::optional<QString> unreported = std::nullopt);
    // The text over a chart of fewer than two points; empty otherwise.
    static QString chartMessage(HistoryRange range, std::size_t points, bool loading,
        const std::optional<QString>& unreported = std::nullopt);

    RangePicker* picker() const { return m_picker; }
    AreaChart* chart() const { return m_chart; }
    QString shownChartMessage() const;
    bool hasLegend() const;
    QWidget* figureColumn() const { return m_figureColumn; }
    QWidget* chartColumn() const { return m_chartColumn; }

signals:
    void rangePicked(tarnel::HistoryRange range);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLayout();
    void rebuildDetails(const HeroConfig& config);
    QString structureOf(const HeroConfig& config) const;
    void placeSpacer();

    Metric m_metric;
    bool m_wide = true;
    double m_pageWidth = 1000;
    QBoxLayout* m_container;
    QWidget* m_figureColumn;
    QVBoxLayout* m_figureLayout;
    ToneLabel* m_caption;
    BigFigure* m_figure;
    QWidget* m_details = nullptr;
    QWidget* m_rows = nullptr;
    QString m_structure;
    std::vector<ToneLabel*> m_rowValues;
    ToneLabel* m_gaugeNote = nullptr;
    FillGauge* m_gauge = nullptr;
    Chip* m_chip = nullptr;
    QWidget* m_spacer;
    QWidget* m_chartColumn;
    RangePicker* m_picker;
    AreaChart* m_chart;
    ToneLabel* m_message;
    QWidget* m_legend = nullptr;
    QVBoxLayout* m_chartLayout;
};

} // namespace tarnel
