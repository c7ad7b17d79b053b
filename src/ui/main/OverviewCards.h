#pragma once

#include "model/AppIdentity.h"
#include "ui/kit/Backdrop.h"
#include "ui/kit/KitLabel.h"
#include "ui/main/OverviewContent.h"

#include <QLabel>
#include <QWidget>

#include <optional>

class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace tarnel {

class AppIconView;
class AppModel;
class BigFigure;
class Chip;
class Donut;
class FillGauge;
class MiniBars;
class Preferences;
class StatColumn;

// Points times the text scale.
double scaledPoints(double points);
// A vertical layout on `widget` without margins.
QVBoxLayout* plainColumn(QWidget* widget, int spacing);

// One card of the overview grid: header, caption, big figure, optional gauge,
// statistic columns and recent values as bars.
class MetricCard : public QWidget {
    Q_OBJECT

public:
    MetricCard(AppModel& model, MetricCardContent content, QWidget* parent = nullptr);
    void setContent(MetricCardContent content);
    const MetricCardContent& content() const { return m_content; }
    QString accessibleLabel() const;
    QString accessibleHint() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void rebuild();
    AppModel& m_model;
    MetricCardContent m_content;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_header = nullptr;
    KitLabel* m_caption = nullptr;
    BigFigure* m_figure = nullptr;
    QHBoxLayout* m_figureRow = nullptr;
    Chip* m_badge = nullptr;
    QWidget* m_gaugeRow = nullptr;
    FillGauge* m_gauge = nullptr;
    KitLabel* m_note = nullptr;
    QHBoxLayout* m_statsRow = nullptr;
    std::vector<StatColumn*> m_stats;
    MiniBars* m_bars = nullptr;
};

// One legend line of the donut cards: dot, optional app icon, label, value.
class LegendRow : public QWidget {
    Q_OBJECT

public:
    LegendRow(DynamicColor dot, std::optional<AppIdentity> icon, QString label, QString value,
        QWidget* parent = nullptr);
    QString label() const;
    QString value() const;
    bool hasIcon() const { return m_icon != nullptr; }
    // New figures for the same kind of row (with or without an icon as before).
    void setContent(DynamicColor dot, const std::optional<AppIdentity>& icon, const QString& label, const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DynamicColor m_dot;
    AppIconView* m_icon = nullptr;
    KitLabel* m_label;
    KitLabel* m_value;
    Backdrop m_backdrop;
};

// The memory split into app, wired, compressed, cached and free memory.
class MemoryByTypeCard : public QWidget {
    Q_OBJECT

public:
    explicit MemoryByTypeCard(AppModel& model, QWidget* parent = nullptr);
    void refresh();
    QString centerText() const;
    std::vector<LegendRow*> legend() const;

private:
    AppModel& m_model;
    Donut* m_donut;
    KitLabel* m_center;
    QVBoxLayout* m_legend;
    MemoryStats m_shown;
    bool m_filled = false;
};

// How one figure is divided among the running apps.
class AppShareCard : public QWidget {
    Q_OBJECT

public:
    AppShareCard(AppModel& model, Metric metric, QString title, std::string symbol, QWidget* parent = nullptr);
    void refresh();
    QString centerText() const;
    std::vector<LegendRow*> legend() const;
    std::optional<QString> footnote() const;

private:
    AppModel& m_model;
    Metric m_metric;
    Donut* m_donut;
    KitLabel* m_center;
    KitLabel* m_centerNote;
    QVBoxLayout* m_legend;
    KitLabel* m_footnote;
    std::vector<std::pair<std::string, QString>> m_shownRows;
};

// The metric cards in the user's order, then memory by type and the two app
// shares; three columns, two while an app is inspected.
class OverviewCards : public QWidget {
    Q_OBJECT

public:
    OverviewCards(AppModel& model, Preferences& preferences, bool interactive, double rowGap,
        QWidget* parent = nullptr);
    void refresh();
    int columns() const { return m_columns; }
    std::vector<MetricCard*> metricCards() const { return m_cards; }
    MemoryByTypeCard* memoryCard() const { return m_memory; }
    AppShareCard* memoryShare() const { return m_memoryShare; }
    AppShareCard* powerShare() const { return m_powerShare; }

private:
    void place();
    AppModel& m_model;
    Preferences& m_preferences;
    bool m_interactive;
    QGridLayout* m_metricGrid;
    QGridLayout* m_detailGrid;
    std::vector<MetricCard*> m_cards;
    MemoryByTypeCard* m_memory;
    AppShareCard* m_memoryShare;
    AppShareCard* m_powerShare;
    int m_columns = 0;
    std::vector<Metric> m_order;
};

} // namespace tarnel
