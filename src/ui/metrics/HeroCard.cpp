/*
 * Builds a large card for one metric, with a figure column (caption, big figure, gauge, chip,
 * rows) beside or above a chart column (range picker, chart, message, legend). Three calls feed it
 * independently: setPageWidth picks the arrangement, setConfig fills the figure column, chart
 * format and legend, and setChart supplies the points. setConfig reduces the details to a
 * structure key and rebuilds their widgets only when that key changes; otherwise it updates them
 * in place. The arrangement and the rebuild both finish in placeSpacer, because each can change
 * where the flexible space belongs. A range picked by the user is only passed on; the chart
 * changes with the next setChart.
 */
#include "ui/metrics/HeroCard.h"

#include "ui/kit/AreaChart.h"
#include "ui/kit/BigFigure.h"
#include "ui/kit/Chip.h"
#include "ui/kit/FillGauge.h"
#include "ui/kit/InfoButton.h"
#include "ui/kit/MetricStyle.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextScale.h"
#include "ui/metrics/RangePicker.h"
#include "ui/metrics/StatCard.h"
#include "ui/metrics/ToneLabel.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGridLayout>

#include <chrono>
#include <cmath>

namespace tarnel {

namespace {

QString qs(std::string_view text)
{
    // A string_view need not end in a null character, so its length is passed along.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

double scale()
{
    return TextScale::shared().value();
}

// A row of the figure column: its label (with the term's info button) and its value on one line,
// or, where the column is too narrow for both, the value on a line of its own below the label.
class HeroRow : public QWidget {
public:
    HeroRow(ToneLabel* label, QWidget* info, ToneLabel* value)
        : m_label(label), m_info(info), m_value(value), m_grid(new QGridLayout(this))
    {
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setHorizontalSpacing(Spacing);
        m_grid->setVerticalSpacing(1);
        m_grid->addWidget(m_label, 0, 0);
        if (m_info)
            m_grid->addWidget(m_info, 0, 1);
        // Column 2 holds no widget and takes the slack, which keeps the label and button at the
        // left and the value in column 3 at the right.
        m_grid->setColumnStretch(2, 1);
        place();
    }

    // After the value's text changed.
    void refit() { place(); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    static constexpr int Spacing = 4;

    // Chooses between one line and two from the current width and the size hints. It runs at
    // construction, on every resize and from refit, since a longer value can need the second line
    // without any resize.
    void place()
    {
        // With hints of 80 for the label, 16 for the button and 60 for the value, the row needs 80
        // + 8 + 60 + 16 + 4 = 168; at a width of 150 the value moves below.
        int needed = m_label->sizeHint().width() + 2 * Spacing + m_value->sizeHint().width();
        if (m_info)
            needed += m_info->sizeHint().width() + Spacing;
        const bool stacked = width() > 0 && width() < needed;
        // Leaves the grid alone while the arrangement holds, as moving the value triggers a new
        // layout pass. m_placed lets the first call through, when m_stacked is still false and the
        // value is not in the grid yet.
        if (m_placed && stacked == m_stacked)
            return;
        m_placed = true;
        m_stacked = stacked;
        // The value must leave its old cell first, or the grid would hold two items for the same
        // widget.
        m_grid->removeWidget(m_value);
        if (stacked)
            m_grid->addWidget(m_value, 1, 0, 1, 4, Qt::AlignRight);
        else
            m_grid->addWidget(m_value, 0, 3, Qt::AlignRight);
    }

    ToneLabel* m_label;
    QWidget* m_info;
    ToneLabel* m_value;
    QGridLayout* m_grid;
    bool m_placed = false;
    bool m_stacked = false;
};

} // namespace

HeroCard::HeroCard(Metric metric, QWidget* parent)
    : Card(16, std::nullopt, new QWidget, parent), m_metric(metric)
{
    m_container = new QBoxLayout(QBoxLayout::LeftToRight, content());
    m_container->setContentsMargins(0, 0, 0, 0);

    m_figureColumn = new QWidget;
    m_figureLayout = new QVBoxLayout(m_figureColumn);
    m_figureLayout->setContentsMargins(0, 0, 0, 0);
    m_figureLayout->setSpacing(4);
    m_caption = new ToneLabel({}, 11.5, QFont::Normal, Palette::secondaryText());
    m_figureLayout->addWidget(m_caption);
    m_figure = new BigFigure({}, {}, 44);
    m_figureLayout->addWidget(m_figure, 0, Qt::AlignLeft);
    // Not added to the column here: placeSpacer inserts it once there are rows to push down.
    m_spacer = new QWidget;
    m_spacer->setMinimumHeight(12);
    m_spacer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    m_chartColumn = new QWidget;
    m_chartLayout = new QVBoxLayout(m_chartColumn);
    m_chartLayout->setContentsMargins(0, 0, 0, 0);
    m_chartLayout->setSpacing(6);
    m_picker = new RangePicker(HistoryRange::live, { allHistoryRanges.begin(), allHistoryRanges.end() });
    connect(m_picker, &RangePicker::rangePicked, this, &HeroCard::rangePicked);
    m_chartLayout->addWidget(m_picker, 0, Qt::AlignRight);
    auto chartBox = new QWidget;
    auto stack = new QGridLayout(chartBox);
    stack->setContentsMargins(0, 0, 0, 0);
    m_chart = new AreaChart(metricColor(metric), [](double v) { return QString::number(v); });
    m_chart->setMinimumHeight(80);
    // setChart hides the chart when there is nothing to plot. Keeping its size while hidden stops
    // the card from collapsing around the message.
    QSizePolicy keepPlace = m_chart->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_chart->setSizePolicy(keepPlace);
    stack->addWidget(m_chart, 0, 0);
    m_message = new ToneLabel({}, 11.5, QFont::Normal, Palette::secondaryText());
    m_message->setAlignment(Qt::AlignCenter);
    // The message shares the chart's grid cell and lies over it, so mouse events have to pass
    // through to the chart.
    m_message->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(m_message, 0, 0, Qt::AlignCenter);
    m_chartLayout->addWidget(chartBox, 1);

    m_container->addWidget(m_figureColumn);
    m_container->addWidget(m_chartColumn, 1);
    applyLayout();
}

bool HeroCard::wideFor(double pageWidth, double textScale)
{
    // The threshold grows with the text: at a scale of 1.25 the page must be a quarter wider
    // before the columns go side by side.
    return pageWidth >= WideFrom * textScale;
}

void HeroCard::setPageWidth(double width)
{
    m_pageWidth = width;
    const bool wide = wideFor(width, scale());
    // Called with each new page width, but the columns are rearranged only when the threshold is
    // crossed. m_wide is set first because applyLayout reads it.
    if (wide != m_wide) {
        m_wide = wide;
        applyLayout();
    }
}

void HeroCard::applyLayout()
{
    const double s = scale();
    m_container->setDirection(m_wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_container->setSpacing(m_wide ? 18 : 12);
    // The columns are this tall; a figure column that needs more (a gauge, a badge and four
    // rows) makes the card taller rather than draw its rows over each other.
    content()->setMinimumHeight(int(std::round((m_wide ? WideHeight : StackedHeight) * s)));
    if (m_wide) {
        m_figureColumn->setFixedWidth(int(std::round(FigureWidth * s)));
        m_figureColumn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        m_container->setStretchFactor(m_figureColumn, 0);
        m_container->setStretchFactor(m_chartColumn, 1);
    } else {
        // setFixedWidth in the wide branch sets both the minimum and the maximum, so both are
        // undone here; otherwise the stacked column would keep its wide-layout width.
        m_figureColumn->setMinimumWidth(0);
        m_figureColumn->setMaximumWidth(QWIDGETSIZE_MAX);
        m_figureColumn->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_container->setStretchFactor(m_chartColumn, 1);
    }
    placeSpacer();
}

// Two configurations with equal keys can share the same widgets. A gauge of two parts with a note
// and a single row "Load" gives "g2:n|rLoad"; a new load value leaves that key alone, while a
// renamed, added or reordered row changes it. A new field that only rebuildDetails reads has to
// join the key, or its changes go unnoticed until something else forces a rebuild.
QString HeroCard::structureOf(const HeroConfig& config) const
{
    // What changes the arrangement of the details (not merely a text): rebuilt only when it changes.
    QString key;
    if (config.gauge) {
        // The parts' colours (hot from 90 %) go to the gauge in place: a processor near 90 % would
        // otherwise rebuild the details on every sample that crosses it.
        key += QStringLiteral("g%1:").arg(config.gauge->size());
        key += config.gaugeNote ? QStringLiteral("n") : QString();
    }
    // The chip's colour and symbol belong to the key because the in-place update sets only its
    // text.
    if (config.chip)
        key += QStringLiteral("|c") + QString::number(config.chip->color.lightValue())
            + qs(config.chip->symbol.value_or(std::string())) + (config.chipTerm ? QStringLiteral("t") : QString());
    for (const auto& row : config.rows)
        key += QStringLiteral("|r") + row.first;
    return key;
}

void HeroCard::setConfig(const HeroConfig& config)
{
    m_caption->setShownText(config.caption);
    m_figure->setFigure(config.value, config.unit);
    const QString structure = structureOf(config);
    // A configuration without gauge, chip or rows has an empty key, which can equal the initial
    // one; testing m_details still gets the widgets built the first time.
    if (structure != m_structure || !m_details) {
        m_structure = structure;
        rebuildDetails(config);
    } else {
        if (m_gauge && config.gauge) {
            std::vector<FillGauge::Part> parts;
            for (const auto& [fraction, color] : *config.gauge)
                parts.push_back({ fraction, color });
            m_gauge->setParts(std::move(parts));
        }
        if (m_gaugeNote && config.gaugeNote)
            m_gaugeNote->setShownText(*config.gaugeNote);
        if (m_chip && config.chip)
            m_chip->setText(config.chip->text);
        // Matching by index works because equal keys mean the same labels in the same order.
        for (std::size_t i = 0; i < m_rowValues.size() && i < config.rows.size(); ++i) {
            m_rowValues[i]->setShownText(config.rows[i].second);
            // The minimum follows the new text, so the figure is not squeezed. The text must be
            // set before this and before refit, as both use the label's size hint.
            m_rowValues[i]->setMinimumWidth(m_rowValues[i]->sizeHint().width());
            // The cast relies on rebuildDetails putting each value label into a HeroRow, whose
            // grid makes the row its parent.
            static_cast<HeroRow*>(m_rowValues[i]->parentWidget())->refit();
        }
    }
    m_chart->setColor(metricColor(m_metric));
    m_chart->setMaxValue(config.maxValue);
    // The chart's value format of this configuration (the network's follows the unit setting).
    m_chart->setFormat(config.format);
    const bool legend = config.legend.has_value();
    // The legend is replaced only when it appears, disappears or changes its labels. The joined
    // labels are kept as a property on the widget: "Read" and "Write" are stored as "ReadWrite"
    // and compared with the next configuration.
    if (legend != hasLegend() || (legend && m_legend && m_legend->property("labels").toString() != config.legend->first + config.legend->second)) {
        delete m_legend;
        // hasLegend tests this pointer, so it has to be null when no new legend follows.
        m_legend = nullptr;
        if (legend) {
            m_legend = new QWidget;
            m_legend->setProperty("labels", config.legend->first + config.legend->second);
            auto row = new QHBoxLayout(m_legend);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(12);
            row->addWidget(new LegendSwatch(metricColor(m_metric), config.legend->first, false));
            row->addWidget(new LegendSwatch(metricColor(m_metric).withOpacity(0.5), config.legend->second, true));
            m_chartLayout->addWidget(m_legend, 0, Qt::AlignRight);
        }
    }
}

// Replaces the gauge, chip and rows with new widgets for this configuration. The caption, the big
// figure and the spacer are not touched, as they belong to the column and not to the two
// containers replaced here.
void HeroCard::rebuildDetails(const HeroConfig& config)
{
    for (QWidget* old : { m_details, m_rows }) {
        if (old) {
            m_figureLayout->removeWidget(old);
            // deleteLater acts only once control is back in the event loop; until then the old
            // widgets would stay visible over the new ones.
            old->hide();
            old->deleteLater();
        }
    }
    // These pointers refer to children of the containers just discarded. They are reset before
    // building, since a configuration without a gauge or chip does not assign them again and
    // setConfig tests them for null.
    m_rowValues.clear();
    m_gauge = nullptr;
    m_gaugeNote = nullptr;
    m_chip = nullptr;
    m_details = new QWidget;
    auto top = new QVBoxLayout(m_details);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(4);
    if (config.gauge) {
        auto block = new QVBoxLayout;
        block->setContentsMargins(0, 2, 0, 2);
        block->setSpacing(3);
        // Without a track colour of its own, the gauge uses the metric's colour at 13 % opacity.
        // The thickness takes the text scale in force at the time of the rebuild.
        m_gauge = new FillGauge(*config.gauge, config.gaugeTrack.value_or(metricColor(m_metric).withOpacity(0.13)),
            7 * scale());
        block->addWidget(m_gauge);
        if (config.gaugeNote) {
            m_gaugeNote = new ToneLabel(*config.gaugeNote, 10.5, QFont::Normal, Palette::secondaryText());
            block->addWidget(m_gaugeNote);
        }
        top->addLayout(block);
    }
    if (config.chip) {
        auto chipRow = new QHBoxLayout;
        chipRow->setContentsMargins(0, 2, 0, 0);
        chipRow->setSpacing(4);
        m_chip = new Chip(config.chip->text, config.chip->color, config.chip->symbol);
        chipRow->addWidget(m_chip);
        if (config.chipTerm)
            chipRow->addWidget(new InfoButton(qs(Glossary::title(*config.chipTerm)), qs(Glossary::text(*config.chipTerm))));
        chipRow->addStretch(1);
        top->addLayout(chipRow);
    }
    m_rows = new QWidget;
    auto rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    for (const auto& [label, value] : config.rows) {
        auto labelText = new ToneLabel(label, 11.5, QFont::Normal, Palette::secondaryText());
        QWidget* info = nullptr;
        // Terms are looked up by the row's label, so a label without an entry gets no info button
        // and HeroRow receives null.
        if (const auto it = config.terms.find(label); it != config.terms.end())
            info = new InfoButton(qs(Glossary::title(it->second)), qs(Glossary::text(it->second)));
        auto valueLabel = new ToneLabel(value, 11.5, QFont::DemiBold);
        valueLabel->setMonospacedDigits(true);
        valueLabel->setAlignment(Qt::AlignRight);
        // The figure keeps its whole text; a long label gives way, or the value takes a line below it.
        valueLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        valueLabel->setMinimumWidth(valueLabel->sizeHint().width());
        rows->addWidget(new HeroRow(labelText, info, valueLabel));
        m_rowValues.push_back(valueLabel);
    }
    m_figureLayout->addWidget(m_details);
    m_figureLayout->addWidget(m_rows);
    // The new rows were appended at the end of the column, after any spacer already there, so the
    // spacer must be placed again.
    placeSpacer();
}

void HeroCard::placeSpacer()
{
    // In the wide layout a flexible space pushes the rows to the bottom of the column.
    if (m_figureLayout->indexOf(m_spacer) >= 0)
        m_figureLayout->removeWidget(m_spacer);
    // Before the first setConfig there are no rows, so the space stays hidden. The spacer was
    // taken out first, so the index is that of the rows without it: with caption, figure and
    // details at 0 to 2, the spacer goes to 3 and the rows move to 4.
    if (m_wide && m_rows) {
        m_figureLayout->insertWidget(m_figureLayout->indexOf(m_rows), m_spacer, 1);
        m_spacer->show();
    } else {
        m_spacer->hide();
    }
}

void HeroCard::setChart(HistoryRange range, std::vector<SeriesPoint> points, std::vector<SeriesPoint> secondary, bool loading,
    std::optional<QString> unreported)
{
    // An unreported figure has no axis to label: the chart's place stays, empty.
    const bool absent = unreported && range == HistoryRange::live && points.size() < 2;
    // Applies only to the live range with fewer than two points. One stray point is dropped and
    // the reason takes the chart's place, while two or more points are drawn even if a reason was
    // given.
    if (absent) {
        points.clear();
        secondary.clear();
    }
    m_chart->setVisible(!absent);
    // Counted before the move below, which leaves the vector's contents unspecified.
    const std::size_t count = points.size();
    m_chart->setPoints(std::move(points));
    m_chart->setSecondary(std::move(secondary));
    // The live range passes no domain. A history range fixes it to the span that ends now: a span
    // of 3600 s runs from an hour ago to the present, however few points fall inside.
    if (range == HistoryRange::live) {
        m_chart->setDomain(std::nullopt);
    } else {
        const Date now = currentDate();
        const auto span = std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(historyRangeSpan(range)));
        m_chart->setDomain(AreaChart::Domain { now - span, now });
    }
    if (m_picker->range() != range)
        m_picker->setRange(range);
    const QString message = chartMessage(range, absent ? 0 : count, loading, unreported);
    m_message->setShownText(message);
    m_message->setVisible(!message.isEmpty());
}

// Picks the text shown over the chart, empty when there is something to draw. Two points are the
// least that make a line, so a single point still counts as waiting. For the live range the
// loading flag is ignored and the unreported reason wins over "Collecting…"; for a history range
// the reason is ignored and loading decides the text.
QString HeroCard::chartMessage(HistoryRange range, std::size_t points, bool loading, const std::optional<QString>& unreported)
{
    if (points >= 2)
        return {};
    if (range == HistoryRange::live)
        return unreported ? *unreported : QStringLiteral("Collecting\u2026");
    if (loading)
        return QStringLiteral("Loading\u2026");
    return QStringLiteral("No history yet. Tarnel records while it runs.");
}

QString HeroCard::shownChartMessage() const
{
    // isVisibleTo asks whether the message would show if the card did, so the answer also holds
    // for a card not yet on screen, where isVisible would be false.
    return m_message->isVisibleTo(this) ? m_message->fullText() : QString();
}

bool HeroCard::hasLegend() const
{
    return m_legend != nullptr;
}

void HeroCard::changeEvent(QEvent* event)
{
    Card::changeEvent(event);
}

} // namespace tarnel
