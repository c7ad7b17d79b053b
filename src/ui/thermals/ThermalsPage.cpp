/*
 * Builds the temperature page as one body widget and keeps its figures current without recreating
 * widgets for each sample. New snapshots, series and histories are stored and passed to refresh(),
 * which compares shape() with the shape the body was built for: if they match it runs the stored
 * updaters, if not it calls rebuild(). The make functions create widgets and add updaters that
 * capture them and read m_snapshot and m_derived when run. Changes of unit, range or palette
 * rebuild directly. Clicks leave as signals; the page does not act on them itself.
 */
#include "ui/thermals/ThermalsPage.h"

#include "model/Format.h"
#include "ui/kit/AppIconView.h"
#include "ui/kit/AreaChart.h"
#include "ui/kit/BigFigure.h"
#include "ui/kit/Card.h"
#include "ui/kit/Chip.h"
#include "ui/kit/FillGauge.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/InfoButton.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/MeterBar.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Sparkline.h"
#include "ui/kit/StatRow.h"
#include "ui/kit/TemperatureGauge.h"
#include "ui/kit/TextScale.h"
#include "ui/metrics/StatCard.h"
#include "ui/thermals/HeatSources.h"
#include "ui/thermals/ThermalGroupCard.h"
#include "ui/thermals/ThermalLabels.h"
#include "ui/thermals/ViewParts.h"
#include "ui/kit/PlainText.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <numeric>

namespace tarnel {

namespace {

const QString ThermalStateTitle = QStringLiteral("Thermal state");
const QString ThermalStateText = QStringLiteral(
    "When the computer gets too hot, Linux slows the processor down to cool it. Apps take longer until it does.");

QString q(const std::string& text) { return QString::fromStdString(text); }

QLabel* text(const QString& value, double points, QFont::Weight weight = QFont::Normal,
    const DynamicColor* color = nullptr, bool wrap = false)
{
    auto l = plainLabel(value);
    // Sizes are given for a text scale of 1 and multiplied here, so callers pass unscaled points.
    l->setFont(kitFont(points * TextScale::shared().value(), weight));
    if (color)
        l->setStyleSheet("color: " + color->resolve(Appearance::light).name(QColor::HexArgb) + ";");
    l->setWordWrap(wrap);
    return l;
}

// Labels pick their colour when placed, so the appearance of the page applies.
void tint(QLabel* label, const DynamicColor& color, const QWidget* page)
{
    label->setStyleSheet("color: " + color.resolve(page).name(QColor::HexArgb) + ";");
}

QHBoxLayout* hbox(int spacing)
{
    auto l = new QHBoxLayout;
    l->setSpacing(spacing);
    l->setContentsMargins(0, 0, 0, 0);
    return l;
}

// Wraps a layout so that a Card can hold it. The layout's own margins are cleared because the
// padding is passed to the card; both together would indent the content twice.
QWidget* inCard(QLayout* layout, double padding)
{
    auto content = new QWidget;
    content->setLayout(layout);
    layout->setContentsMargins(0, 0, 0, 0);
    return new Card(padding, std::nullopt, content);
}

QWidget* stateChip(ThermalState state)
{
    auto box = new QWidget;
    auto l = hbox(4);
    box->setLayout(l);
    const auto level = thermalLevel(state);
    l->addWidget(new Chip(q(level.text), level.color, level.symbol));
    l->addWidget(new InfoButton(ThermalStateTitle, ThermalStateText));
    // The stretch keeps the chip and its info button at the left instead of spreading them over
    // the column.
    l->addStretch(1);
    return box;
}

void setLabel(QLabel* label, const QString& value)
{
    // Updaters run for each sample, and most samples leave a given text as it was; comparing first
    // avoids touching the label then.
    if (label->text() != value)
        label->setText(value);
}

std::vector<double> valuesOf(const std::vector<SeriesPoint>& points)
{
    std::vector<double> values;
    values.reserve(points.size());
    for (const auto& p : points)
        values.push_back(p.value);
    return values;
}

} // namespace

ThermalsPage::ThermalsPage(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(16, 16, 16, 16);
    // Builds a body from the default members at once, so the page has content before the first
    // snapshot arrives.
    rebuild();
}

void ThermalsPage::setSnapshot(const Snapshot& snapshot, bool hasData)
{
    // Both members are set before refresh(), as shape() and the updaters read them together.
    m_snapshot = snapshot;
    m_hasData = hasData;
    refresh();
}

// Needs a full rebuild: the group cards take their unit in the constructor and the chart's number
// format keeps its unit text. The unit is not part of shape(), so refresh() would not notice the
// change.
void ThermalsPage::setUnit(TemperatureUnit unit)
{
    if (unit == m_unit)
        return;
    m_unit = unit;
    rebuild();
}

// Affects just the detail text of the heat rows, which their updaters rewrite, so no widget has to
// be replaced.
void ThermalsPage::setPerCore(bool perCore)
{
    if (perCore == m_perCore)
        return;
    m_perCore = perCore;
    refresh();
}

// Takes the three series together so that one refresh sees them all, instead of three passes over
// half-updated data.
void ThermalsPage::setLiveSeries(
    std::vector<SeriesPoint> cpu, std::vector<SeriesPoint> gpu, std::vector<SeriesPoint> fan)
{
    m_liveCpu = std::move(cpu);
    m_liveGpu = std::move(gpu);
    m_liveFan = std::move(fan);
    refresh();
}

// The checked button, the tooltips over peak and average, and the chart's empty message are fixed
// when the hero is built. The range is not in shape() either, so a change has to rebuild.
void ThermalsPage::setRange(ThermalRange range)
{
    if (range == m_range)
        return;
    m_range = range;
    rebuild();
}

// An empty history is valid, for example while one loads: derive() then leaves series, peak and
// average empty, and the chart message tells loading apart from no history.
void ThermalsPage::setHistory(std::optional<ThermalHistory> history, bool loading)
{
    m_history = std::move(history);
    m_loading = loading;
    refresh();
}

void ThermalsPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Label and banner colours are resolved into style sheets at build time, so a new palette
    // reaches them just through a rebuild. The body check covers events that arrive before the
    // first build.
    if (event->type() == QEvent::PaletteChange && m_body)
        rebuild();
}

// Collects the shown texts grouped by widget type, not by their place on the page, so callers
// should look for a text and not rely on its position.
QStringList ThermalsPage::texts() const
{
    QStringList out;
    for (auto* label : findChildren<QLabel*>())
        if (!label->text().isEmpty())
            out << label->text();
    for (auto* row : findChildren<StatRow*>())
        out << row->label() + " " + row->value();
    for (auto* chip : findChildren<Chip*>())
        out << chip->text();
    for (auto* card : findChildren<ThermalGroupCard*>())
        out << card->subtitleText();
    return out;
}

// Works out what the page shows from the stored inputs without changing any member, so refresh()
// can inspect the result before it decides to keep it.
ThermalsPage::Derived ThermalsPage::derive() const
{
    Derived d;
    const bool live = m_range == ThermalRange::live;
    if (live) {
        d.cpuSeries = m_liveCpu;
        d.gpuSeries = m_liveGpu;
        // The maximum of an empty range must not be dereferenced and the mean would divide by
        // zero, so both stay unset. Live samples of 50, 60 and 70 give a peak of 70 and an average
        // of 60.
        if (!d.cpuSeries.empty()) {
            const auto values = valuesOf(d.cpuSeries);
            d.peak = *std::max_element(values.begin(), values.end());
            d.average = std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
        }
    } else if (m_history) {
        // A recorded span brings its peak and average along; they are taken over and not computed
        // again from the points.
        d.cpuSeries = m_history->cpu;
        d.gpuSeries = m_history->gpu;
        d.peak = m_history->peak;
        d.average = m_history->average;
    }
    // In the live range a GPU reading is enough to show its line and legend before the first GPU
    // sample has reached the series.
    d.gpuShown = !d.gpuSeries.empty() || (live && m_snapshot.sensors.gpuTemperature);
    d.heat = heatSources(m_snapshot.apps, 5);
    d.whole = wholePower(m_snapshot);
    return d;
}

// Two equal keys mean the existing widgets can be reused. A condition in a make function that
// creates or omits a widget needs its counterpart here, or the page keeps an outdated layout. With
// no thermal state, data present, a processor temperature and nothing else, the key is
// "-1,1,1,0,0,0,0,1,0,1,0,0,".
std::string ThermalsPage::shape(const Derived& d) const
{
    // Everything that decides which widgets exist; the figures they show are left out.
    const auto& s = m_snapshot;
    std::string key;
    auto add = [&key](int64_t value) {
        key += std::to_string(value);
        key += ',';
    };
    // -1 stands for a missing state. The state itself is in the key because the banner and the
    // state chip have no updaters and are right just for the state they were built with.
    add(s.thermal ? int64_t(*s.thermal) : -1);
    add(m_hasData);
    add(s.sensors.cpuTemperature.has_value());
    add(s.sensors.gpuTemperature.has_value());
    add(d.peak.has_value());
    add(d.average.has_value());
    add(d.gpuShown);
    // Stores which side of the limit the series is on, not its length; otherwise each new sample
    // would change the key and rebuild the page.
    add(d.cpuSeries.size() < 2);
    // The ids go in by order, so a group that appears, vanishes or moves gives another key. Groups
    // without readings get no card and are left out.
    for (const auto& g : s.sensors.groups)
        if (!g.readings.empty())
            key += g.id + ';';
    // The exact count is needed here, as each fan's updater reads the snapshot by position. An
    // equal count keeps those positions valid.
    add(int64_t(s.sensors.fans.size()));
    add(m_liveFan.size() < 2);
    // Heat rows also read m_derived.heat by position. Which apps fill the rows may change freely;
    // the updaters replace icon, name and id.
    add(int64_t(d.heat.size()));
    add(d.whole.has_value());
    return key;
}

// The path for new data. The derived values go into a local first, since the current updaters
// index m_derived.heat and must not meet a list of another length. When the shape differs the
// local is dropped and rebuild() derives again.
void ThermalsPage::refresh()
{
    Derived derived = derive();
    if (!m_body || shape(derived) != m_shape) {
        rebuild();
        return;
    }
    m_derived = std::move(derived);
    for (const auto& update : m_updaters)
        update();
}

// Replaces the whole body. The steps depend on their order: derive, clear the old updaters, build
// the new widgets, fill them, swap the body in, then colour the labels.
void ThermalsPage::rebuild()
{
    // Counts full builds; a refresh that just runs the updaters leaves it alone.
    ++m_builds;
    // Comes before the make functions because they read m_derived to decide which widgets to
    // create, and m_shape must describe that same data.
    m_derived = derive();
    m_shape = shape(m_derived);
    // The old updaters point at widgets of the body about to be replaced and must not run again.
    m_updaters.clear();
    auto body = new QWidget;
    auto column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const auto& s = m_snapshot;
    // The two states in which the system slows down get a banner above everything else.
    if (s.thermal && (*s.thermal == ThermalState::serious || *s.thermal == ThermalState::critical))
        column->addWidget(makeBanner());
    // Missing temperatures count as unsupported just once data has arrived; before that, the hero
    // shows its placeholders instead.
    const bool nothing
        = !s.sensors.cpuTemperature && !s.sensors.gpuTemperature && s.sensors.groups.empty() && m_hasData;
    if (nothing) {
        column->addWidget(makeUnsupported());
    } else {
        column->addWidget(makeHero());
        std::vector<std::size_t> groups;
        for (std::size_t i = 0; i < s.sensors.groups.size(); ++i)
            if (!s.sensors.groups[i].readings.empty())
                groups.push_back(i);
        // Spreads the cards evenly at up to four per row: five groups make rows of three and two.
        for (const auto& row : balancedRows(groups, 4)) {
            auto l = hbox(12);
            l->setAlignment(Qt::AlignTop);
            for (std::size_t i : row) {
                auto card = new ThermalGroupCard(s.sensors.groups[i], m_unit);
                m_updaters.push_back([this, card, i] {
                    // setGroup() takes its argument by value and ignores an equal group, so
                    // comparing first spares the copy.
                    if (!(card->group() == m_snapshot.sensors.groups[i]))
                        card->setGroup(m_snapshot.sensors.groups[i]);
                });
                l->addWidget(card, 1);
            }
            column->addLayout(l);
        }
    }
    // makeFans() returns null while no sample has arrived, and the page then has no fan section.
    if (auto* fans = makeFans())
        column->addWidget(fans);
    column->addWidget(makeHeatSources());
    column->addStretch(1);
    // Fills the new widgets before they are swapped in; many labels are created empty and get
    // their first text here.
    for (const auto& update : m_updaters)
        update();
    replaceBody(m_layout, m_body, body);
    // The make functions mark labels with a "tone" property instead of a colour, and this pass
    // resolves the colours against the page. Labels without a tone keep the normal text colour, so
    // a new label needs the property to look secondary.
    for (auto* label : body->findChildren<QLabel*>()) {
        const auto role = label->property("tone").toString();
        if (role == "secondary")
            tint(label, Palette::secondaryText(), this);
        else if (role == "tertiary")
            tint(label, Palette::tertiaryText(), this);
        else if (role == "thermal")
            tint(label, Palette::thermal(), this);
    }
}
// Has no updater: the wording depends on the thermal state alone, and that is part of shape(), so
// a step from serious to critical rebuilds it.
QWidget* ThermalsPage::makeBanner() const
{
    const bool critical = m_snapshot.thermal == ThermalState::critical;
    auto banner = new QWidget;
    // The name restricts the style rule to the banner itself; an unqualified background would
    // spread to the labels inside it.
    banner->setObjectName("throttleBanner");
    // Lets a plain QWidget paint the background given by its style sheet.
    banner->setAttribute(Qt::WA_StyledBackground);
    auto hot = Palette::hot().withOpacity(0.12).resolve(this);
    banner->setStyleSheet(QString("#throttleBanner { background: rgba(%1,%2,%3,%4); border-radius: 14px; }")
                              .arg(hot.red())
                              .arg(hot.green())
                              .arg(hot.blue())
                              .arg(hot.alphaF()));
    auto l = hbox(12);
    l->setContentsMargins(16, 12, 16, 12);
    banner->setLayout(l);
    l->addWidget(new IconBadge("exclamationmark.triangle.fill", Palette::hot(), 28), 0, Qt::AlignTop);
    auto words = new QVBoxLayout;
    words->setSpacing(1);
    words->addWidget(text(critical ? "Your computer is very hot and slowing itself down"
                                   : "Your computer is hot and slowing itself down",
        14, QFont::DemiBold));
    auto detail = text("Linux lowers the processor's speed until it cools. Quitting an app below that you don't "
                       "need, or giving the computer more air, helps.",
        12, QFont::Normal, nullptr, true);
    detail->setProperty("tone", "secondary");
    words->addWidget(detail);
    l->addLayout(words, 1);
    return banner;
}

// Stands in for the hero and the group cards. Its text depends just on whether a thermal state
// exists, so it needs no updater; fans and heat sources still follow below it.
QWidget* ThermalsPage::makeUnsupported() const
{
    auto l = hbox(14);
    l->setAlignment(Qt::AlignTop);
    l->addWidget(new IconBadge("thermometer.medium.slash", Palette::thermal(), 40), 0, Qt::AlignTop);
    auto words = new QVBoxLayout;
    words->setSpacing(6);
    words->addWidget(text("This computer doesn't report its temperatures", 15, QFont::DemiBold));
    auto detail = text(m_snapshot.thermal
            ? "Linux gives Tarnel no temperature sensors to read here. It still says how warm the computer is "
              "overall: when it gets too hot, Linux slows the processor down, and this tab shows it."
            : "Linux gives Tarnel no temperature sensors to read here, and no overall thermal state either.",
        12, QFont::Normal, nullptr, true);
    detail->setProperty("tone", "secondary");
    words->addWidget(detail);
    if (m_snapshot.thermal)
        words->addWidget(stateChip(*m_snapshot.thermal));
    l->addLayout(words, 1);
    return inCard(l, 16);
}

// Builds the main card: current figures on the left, the chart of the chosen range on the right.
// Values that change with a sample are set in updaters, while the choice of widgets is made here
// from data covered by shape().
QWidget* ThermalsPage::makeHero()
{
    const auto& sensors = m_snapshot.sensors;
    const Derived& d = m_derived;
    const double scale = TextScale::shared().value();
    auto l = hbox(18);
    l->setAlignment(Qt::AlignTop);

    auto left = new QWidget;
    left->setFixedWidth(int(220 * scale)); // 190 cut "Hottest sensor" in the fonts Linux desktops use
    auto lc = new QVBoxLayout(left);
    lc->setContentsMargins(0, 0, 0, 0);
    lc->setSpacing(4);
    auto caption = text("Processor", 11.5);
    caption->setProperty("tone", "secondary");
    lc->addWidget(caption);
    auto figure = new BigFigure({}, {}, 44);
    lc->addWidget(figure);
    // Reads the snapshot when run, not when created, so the same closure serves later samples. A
    // missing temperature shows as a dash.
    m_updaters.push_back([this, figure] {
        const auto [value, unit] = temperatureFigure(m_snapshot.sensors.cpuTemperature, m_unit);
        figure->setFigure(q(value), q(unit));
    });
    if (sensors.cpuTemperature) {
        auto gauge = new TemperatureGauge(*sensors.cpuTemperature, 7 * scale);
        lc->addWidget(gauge);
        // The gauge exists just while there is a processor temperature, and losing it changes the
        // shape, so the fallback of 0 merely keeps the access to the optional valid.
        m_updaters.push_back([this, gauge] { gauge->setCelsius(m_snapshot.sensors.cpuTemperature.value_or(0)); });
    } else {
        // An empty bar holds the gauge's place, so the column does not jump when a reading
        // appears.
        lc->addWidget(new MeterBar(0, Palette::thermal(), 7 * scale));
    }
    // Without a thermal state source the chip would claim "Normal" on a machine that may be throttling.
    if (m_snapshot.thermal)
        lc->addWidget(stateChip(*m_snapshot.thermal));
    lc->addSpacing(12);
    // Pushes the three rows below to the bottom of the column.
    lc->addStretch(1);
    auto gpuRow = new StatRow("GPU", {});
    lc->addWidget(gpuRow);
    auto hottestRow = new StatRow("Hottest sensor", {});
    lc->addWidget(hottestRow);
    auto coolingRow = new StatRow("Cooling", {});
    lc->addWidget(coolingRow);
    m_updaters.push_back([this, gpuRow, hottestRow, coolingRow] {
        const auto& sensors = m_snapshot.sensors;
        const auto gpu = sensors.gpuTemperature;
        gpuRow->setValue(gpu ? q(temperatureText(m_unit, false, *gpu)) : QString("\u2014"));
        gpuRow->setDot(gpu ? std::optional(temperatureColor(*gpu)) : std::nullopt);
        const auto hottest = hottestSensorGroup(sensors.groups);
        // Names the group by its short form to fit the narrow column, as in "P-cores 71°C". If all
        // groups are idle there is no hottest one, and the row shows a dash without a dot.
        hottestRow->setValue(hottest
                ? q(sensorGroupShortName(hottest->first) + " " + temperatureText(m_unit, false, hottest->second))
                : QString("\u2014"));
        hottestRow->setDot(hottest ? std::optional(temperatureColor(hottest->second)) : std::nullopt);
        // As isFanlessModel() returns false, an empty fan list gives a dash here and not "No
        // fans".
        coolingRow->setValue(q(coolingText(sensors.fans, isFanlessModel())));
    });
    l->addWidget(left);

    auto right = new QVBoxLayout;
    right->setSpacing(6);
    const bool live = m_range == ThermalRange::live;
    auto header = hbox(12);
    const QString statsHelp = "Processor temperature over " + q(std::string(phrase(m_range)));
    // Builds the same label pair for both statistics; the flag picks which value the updater
    // reads. A statistic without a value gets no labels, and both cases are part of shape().
    for (auto [name, isPeak] : { std::pair { "Peak", true }, std::pair { "Average", false } }) {
        if (!(isPeak ? d.peak : d.average))
            continue;
        auto stat = text(QString("%1 ").arg(name), 11.5);
        stat->setProperty("tone", "secondary");
        stat->setToolTip(statsHelp);
        header->addWidget(stat);
        auto value = text({}, 11.5, QFont::DemiBold);
        value->setToolTip(statsHelp);
        header->addWidget(value);
        m_updaters.push_back([this, value, isPeak] {
            const auto v = isPeak ? m_derived.peak : m_derived.average;
            setLabel(value, v ? q(temperatureText(m_unit, false, *v)) : QString());
        });
    }
    header->addStretch(1);
    auto group = new QButtonGroup(left); // goes with the body it serves
    for (auto range : AllThermalRanges) {
        auto button = new QPushButton(q(std::string(title(range))));
        button->setCheckable(true);
        button->setChecked(range == m_range);
        button->setFont(kitFont(11 * scale));
        group->addButton(button);
        header->addWidget(button);
        // Reports the choice without applying it: m_range changes when setRange() is called.
        // Clicking the active range emits nothing.
        connect(button, &QPushButton::clicked, this, [this, range] {
            if (range != m_range)
                emit rangePicked(range);
        });
    }
    right->addLayout(header);
    auto unitText = m_unit == TemperatureUnit::fahrenheit ? QString("\u00B0F") : QString("\u00B0C");
    // The unit text is captured by value because the chart calls the formatter long after this
    // function has returned.
    auto chart = new AreaChart(Palette::thermal(), [unitText](double v) { return QString::number(v, 'f', 0) + unitText; });
    chart->setMinimumHeight(110);
    m_updaters.push_back([this, chart] {
        // Converts a copy, so m_derived stays in Celsius and repeated updates do not convert
        // twice. A point at 50 °C becomes 122 °F.
        auto toUnit = [this](std::vector<SeriesPoint> points) {
            if (m_unit == TemperatureUnit::fahrenheit)
                for (auto& p : points)
                    p.value = p.value * 9 / 5 + 32;
            return points;
        };
        auto shownCpu = toUnit(m_derived.cpuSeries);
        // The ceiling is computed from the converted values, as temperatureChartCeiling() expects,
        // and before the next line moves them away.
        chart->setMaxValue(temperatureChartCeiling(valuesOf(shownCpu), m_unit));
        chart->setPoints(std::move(shownCpu));
        if (m_derived.gpuShown)
            chart->setSecondary(toUnit(m_derived.gpuSeries));
    });
    auto chartBox = new QWidget;
    auto stack = new QGridLayout(chartBox);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(chart, 0, 0);
    // A line needs two points. Until then a message is laid over the chart in the same grid cell;
    // the second point changes the shape, and the rebuild leaves the message out.
    if (d.cpuSeries.size() < 2) {
        auto m = text({}, 11.5);
        m->setProperty("tone", "secondary");
        m->setAlignment(Qt::AlignCenter);
        stack->addWidget(m, 0, 0, Qt::AlignCenter);
        // The first match wins, so loading hides the other reasons. The live flag can be captured
        // as a fixed value since a new range rebuilds the page.
        m_updaters.push_back([this, m, live] {
            QString message;
            if (m_loading)
                message = "Loading\u2026";
            else if (!live)
                message = "No history yet. Tarnel records while it runs.";
            else if (m_snapshot.sensors.cpuTemperature)
                message = "Collecting\u2026";
            else
                message = "This computer doesn't report its processor temperature.";
            setLabel(m, message);
        });
    }
    right->addWidget(chartBox, 1);
    if (d.gpuShown) {
        auto legend = hbox(12);
        legend->addStretch(1);
        legend->addWidget(new LegendSwatch(Palette::thermal(), QStringLiteral("CPU"), false));
        legend->addWidget(new LegendSwatch(Palette::thermal().withOpacity(0.5), QStringLiteral("GPU"), true));
        right->addLayout(legend);
    }
    l->addLayout(right, 1);
    auto card = inCard(l, 16);
    // The fixed height keeps the card steady while its contents change. The 32 is the padding of
    // 16 at top and bottom, which does not grow with the text; at scale 1 the card is 222 high.
    card->setFixedHeight(int(190 * scale) + 32);
    return card;
}

// Makes one card per fan plus one for the average speed. Without fans it returns a short note, or
// null before the first data, when an empty list does not yet mean that none are reported.
QWidget* ThermalsPage::makeFans()
{
    const auto& fans = m_snapshot.sensors.fans;
    if (fans.empty()) {
        if (!m_hasData)
            return nullptr;
        auto l = hbox(10);
        l->addWidget(new IconBadge("fanblades", Palette::cpu(), 20));
        auto words = text(isFanlessModel()
                ? "This computer has no fans; it cools silently and slows down if it gets too hot."
                : "This computer doesn't report its fans.",
            12, QFont::Normal, nullptr, true);
        words->setProperty("tone", "secondary");
        l->addWidget(words, 1);
        return inCard(l, 14);
    }
    auto box = new QWidget;
    auto column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The extra item at the end is the average card; laying it out with the fans keeps the rows
    // even. Four fans make five items, in rows of three and two.
    std::vector<int> items(fans.size() + 1);
    std::iota(items.begin(), items.end(), 0);
    for (const auto& row : balancedRows(items, 4)) {
        auto l = hbox(12);
        for (int i : row) {
            auto c = new QVBoxLayout;
            c->setSpacing(6);
            QWidget* card = nullptr;
            if (std::size_t(i) < fans.size()) {
                // Captured by the updater as the fan's position in the snapshot. It stays in range
                // because a change in the number of fans changes the shape and rebuilds the cards.
                const std::size_t at = std::size_t(i);
                auto head = hbox(7);
                head->addWidget(new IconBadge("fanblades", Palette::cpu(), 20));
                auto name = text({}, 12);
                name->setProperty("tone", "secondary");
                head->addWidget(name, 1);
                auto chip = new Chip({}, Palette::cpu());
                head->addWidget(chip);
                c->addLayout(head);
                auto figure = hbox(4);
                auto speed = text({}, 20, QFont::DemiBold);
                figure->addWidget(speed, 0, Qt::AlignBaseline);
                auto unit = text(QStringLiteral("rpm"), 11, QFont::Medium);
                unit->setProperty("tone", "secondary");
                figure->addWidget(unit, 0, Qt::AlignBaseline);
                figure->addStretch(1);
                c->addLayout(figure);
                auto range = text({}, 11);
                range->setProperty("tone", "secondary");
                c->addWidget(range);
                c->addStretch(1);
                auto bar = new MeterBar(0, Palette::cpu(), 5);
                c->addWidget(bar);
                card = inCard(c, 14);
                m_updaters.push_back([this, at, name, chip, speed, unit, bar, range, card] {
                    const auto& all = m_snapshot.sensors.fans;
                    const auto& fan = all[at];
                    // A single fan needs no number; with several, the index starts at zero and the
                    // label at one.
                    const QString title = all.size() < 2 ? QString("Fan") : QString("Fan %1").arg(fan.index + 1);
                    setLabel(name, title);
                    // Same limit as fanSpeedWord(), so figure, chip and word agree on when a fan
                    // is off; NaN counts as off too.
                    const bool off = !(fan.rpm >= 1);
                    const auto [word, color] = fanSpeedWord(fan.rpm, fan.maxRPM);
                    chip->setText(q(word));
                    chip->setColor(color);
                    // A stopped fan says so in its figure; a chip beside it would say it twice.
                    chip->setVisible(!off);
                    unit->setVisible(!off);
                    const QString shown = off ? QString("Off") : q(rpmNumberText(fan.rpm));
                    setLabel(speed, shown);
                    // A fan can report more than its stated top speed, so the fraction is capped
                    // at 1. Without a known top speed the bar stays empty.
                    bar->setFraction(fan.maxRPM > 0 ? std::clamp(fan.rpm / fan.maxRPM, 0.0, 1.0) : 0);
                    const QString rangeText = q(fanRangeText(fan.minRPM, fan.maxRPM));
                    setLabel(range, rangeText);
                    // Puts the whole card into one sentence for screen readers, which would
                    // otherwise meet separate labels for name, number and unit.
                    card->setAccessibleName(off ? title + ": off. " + rangeText
                                                : title + ": " + shown + " rpm, " + q(word).toLower() + ". " + rangeText);
                });
            } else {
                auto head = hbox(7);
                head->addWidget(new IconBadge("waveform.path.ecg", Palette::cpu(), 20));
                auto name = text("Fan Speed", 12);
                name->setProperty("tone", "secondary");
                head->addWidget(name, 1);
                auto span = text({}, 10.5);
                span->setProperty("tone", "tertiary");
                head->addWidget(span);
                c->addLayout(head);
                auto figureRow = hbox(4);
                auto figure = text({}, 20, QFont::DemiBold);
                figureRow->addWidget(figure, 0, Qt::AlignBaseline);
                auto unit = text(QStringLiteral("rpm average"), 11, QFont::Medium);
                unit->setProperty("tone", "secondary");
                figureRow->addWidget(unit, 0, Qt::AlignBaseline);
                figureRow->addStretch(1);
                c->addLayout(figureRow);
                auto chartBox = new QWidget;
                chartBox->setMinimumHeight(int(26 * TextScale::shared().value()));
                auto chartStack = new QGridLayout(chartBox);
                chartStack->setContentsMargins(0, 0, 0, 0);
                auto spark = new Sparkline(Palette::cpu());
                chartStack->addWidget(spark, 0, 0);
                // Shares the grid cell with the sparkline until two samples exist, the same limit
                // that shape() records.
                if (m_liveFan.size() < 2) {
                    auto collecting = text("Collecting\u2026", 11);
                    collecting->setProperty("tone", "secondary");
                    chartStack->addWidget(collecting, 0, 0, Qt::AlignCenter);
                }
                c->addWidget(chartBox, 1);
                card = inCard(c, 14);
                // Summarises m_liveFan, the recent speed samples, while the fan cards show the
                // present snapshot.
                m_updaters.push_back([this, figure, unit, span, spark, card] {
                    double topRPM = 0;
                    // The highest top speed among the fans sets the sparkline's scale; if none is
                    // known, the scale is left unset.
                    for (const auto& fan : m_snapshot.sensors.fans)
                        topRPM = std::max(topRPM, fan.maxRPM);
                    auto values = valuesOf(m_liveFan);
                    QString shown = "\u2014";
                    QString spoken = "Fan speed: collecting";
                    bool average = false;
                    if (!values.empty()) {
                        // Stopped samples count towards this mean, unlike in coolingText():
                        // samples of 0 and 600 rpm average 300. "Off" appears just when each
                        // sample is below 1 rpm.
                        const bool allOff = std::all_of(values.begin(), values.end(), [](double v) { return !(v >= 1); });
                        const double mean = std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
                        average = !allOff;
                        shown = allOff ? QString("Off") : q(rpmNumberText(mean));
                        spoken = allOff ? QString("Fan speed: off over the last minutes")
                                        : "Fan speed: " + shown + " rpm on average over the last minutes";
                    }
                    setLabel(figure, shown);
                    // "rpm average" makes sense beside a number, not beside "Off" or a dash.
                    unit->setVisible(average);
                    QString spanText;
                    if (m_liveFan.size() >= 2) {
                        // Measures from the first to the last sample, which relies on the series
                        // being ordered oldest first. A span of 59 seconds reads "Last minute";
                        // from 60 on the duration is spelled out.
                        const double seconds
                            = std::chrono::duration<double>(m_liveFan.back().date - m_liveFan.front().date).count();
                        spanText = seconds < 60 ? QString("Last minute") : "Last " + q(durationText(seconds));
                    }
                    setLabel(span, spanText);
                    span->setVisible(!spanText.isEmpty());
                    card->setAccessibleName(spoken);
                    spark->setMaxValue(topRPM > 0 ? std::optional(topRPM) : std::nullopt);
                    // Moves the samples away, so it comes after everything that reads them.
                    spark->setValues(std::move(values));
                });
            }
            l->addWidget(card, 1);
        }
        column->addLayout(l);
    }
    return box;
}

// Lists the apps that draw the most power in rows tied to a place, not to an app. When two apps
// swap places their rows stay and the updaters rewrite them, so sorting does not rebuild the page.
QWidget* ThermalsPage::makeHeatSources()
{
    const Derived& d = m_derived;
    auto column = new QVBoxLayout;
    column->setSpacing(6);
    auto header = hbox(8);
    header->addWidget(new IconBadge("flame", Palette::thermal(), 20));
    auto title = text({}, 13, QFont::DemiBold);
    title->setProperty("tone", "thermal");
    header->addWidget(title);
    header->addStretch(1);
    // Stays null when the total draw is unknown. The updater captures this pointer and checks it,
    // so one closure covers both layouts.
    QLabel* drawing = nullptr;
    if (d.whole) {
        drawing = text({}, 11.5);
        drawing->setProperty("tone", "secondary");
        header->addWidget(drawing);
    }
    m_updaters.push_back([this, title, drawing] {
        setLabel(title, q(heatSourcesTitle(m_snapshot)));
        if (drawing && m_derived.whole)
            setLabel(drawing, q("The computer is drawing " + wattsText(*m_derived.whole)));
    });
    column->addLayout(header);
    // Sized before the rows exist because each updater writes its app's id into its own slot; the
    // click handlers read the slots.
    m_heatIDs.assign(d.heat.size(), {});
    if (d.heat.empty()) {
        auto placeholder = text({}, 12);
        placeholder->setProperty("tone", "secondary");
        column->addWidget(placeholder);
        m_updaters.push_back([this, placeholder] {
            setLabel(placeholder, q(heatSourcesPlaceholder(m_snapshot.apps, m_hasData)));
        });
    } else {
        for (std::size_t at = 0; at < d.heat.size(); ++at) {
            auto row = hbox(10);
            auto button = new QPushButton;
            button->setFlat(true);
            button->setCursor(Qt::PointingHandCursor);
            auto inner = hbox(10);
            inner->setContentsMargins(8, 6, 8, 6);
            button->setLayout(inner);
            auto icon = new AppIconView(d.heat[at].identity.bundlePath, d.heat[at].identity.kind, 22);
            inner->addWidget(icon);
            auto names = new QVBoxLayout;
            names->setSpacing(1);
            auto name = text({}, 13, QFont::Medium);
            names->addWidget(name);
            auto detail = text({}, 11);
            detail->setProperty("tone", "secondary");
            names->addWidget(detail);
            inner->addLayout(names, 1);
            auto powerBox = new QVBoxLayout;
            powerBox->setSpacing(5);
            auto power = text({}, 13, QFont::DemiBold);
            power->setAlignment(Qt::AlignRight);
            powerBox->addWidget(power);
            auto bar = new MeterBar(0, Palette::thermal(), 4);
            bar->setFixedWidth(int(120 * TextScale::shared().value()));
            powerBox->addWidget(bar);
            inner->addLayout(powerBox);
            button->setMinimumHeight(44);
            // A row shows whichever app is in its place now.
            connect(button, &QPushButton::clicked, this, [this, at] {
                // The handler looks up the id at the moment of the click, so it acts on the app
                // the row shows then and not on the one it was built for.
                if (at < m_heatIDs.size())
                    emit inspectApp(q(m_heatIDs[at]));
            });
            row->addWidget(button, 1);
            auto quit = new QPushButton("Quit");
            connect(quit, &QPushButton::clicked, this, [this, at] {
                if (at < m_heatIDs.size())
                    emit quitApp(q(m_heatIDs[at]));
            });
            // The system's own processes cannot be quit; the hidden button keeps the columns in line.
            auto policy = quit->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            quit->setSizePolicy(policy);
            row->addWidget(quit);
            m_updaters.push_back([this, at, icon, name, detail, power, bar, quit] {
                const auto& app = m_derived.heat[at];
                // Stored together with the new icon and name, so a click cannot refer to an app
                // other than the one displayed.
                m_heatIDs[at] = app.id();
                icon->setApp(app.identity.bundlePath, app.identity.kind);
                setLabel(name, q(app.identity.name));
                setLabel(detail, q(heatRowDetail(app, m_perCore, m_snapshot.cpu.logicalCores)));
                // An approximation sign marks power that is estimated.
                setLabel(power, q((app.powerEstimated ? "\u2248 " : "") + wattsText(app.power)));
                // Bars are relative to the first row, not to the whole computer: with 4 W in the
                // first row, an app at 1 W gets a quarter of the bar. A first row at zero leaves
                // the bars empty instead of dividing by zero.
                const double top = m_derived.heat.front().power;
                bar->setFraction(top > 0 ? app.power / top : 0);
                const QString tip = q("Quit " + app.identity.name + "; Force Quit is available in the confirmation.");
                if (quit->toolTip() != tip)
                    quit->setToolTip(tip);
                const bool quittable = app.identity.kind != AppIdentity::Kind::system;
                // True when the button's state is the opposite of what is wanted. isHidden() tells
                // the button's own state even while the page is off screen, where isVisible()
                // would be false regardless.
                if (quit->isHidden() == quittable)
                    quit->setVisible(quittable);
            });
            column->addLayout(row);
        }
    }
    auto footer = hbox(12);
    // The explanation speaks of the total draw, so it appears just when that figure does. The
    // stretch otherwise takes its place and keeps the button at the right edge.
    if (d.whole) {
        auto why = text("Every watt ends up as heat. Apps count their processor work; the display and other parts "
                        "draw the rest.",
            10.5, QFont::Normal, nullptr, true);
        why->setProperty("tone", "tertiary");
        footer->addWidget(why, 1);
    } else {
        footer->addStretch(1);
    }
    auto all = new QPushButton("All Apps by Power");
    all->setFlat(true);
    connect(all, &QPushButton::clicked, this, &ThermalsPage::showAllAppsByPower);
    footer->addWidget(all);
    column->addLayout(footer);
    return inCard(column, 14);
}

} // namespace tarnel
