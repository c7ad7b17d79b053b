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
#include "ui/thermals/HeatSources.h"
#include "ui/thermals/ThermalGroupCard.h"
#include "ui/thermals/ThermalLabels.h"
#include "ui/thermals/ViewParts.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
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
    auto l = new QLabel(value);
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
    l->addStretch(1);
    return box;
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
    rebuild();
}

void ThermalsPage::setSnapshot(const Snapshot& snapshot, bool hasData)
{
    m_snapshot = snapshot;
    m_hasData = hasData;
    rebuild();
}

void ThermalsPage::setUnit(TemperatureUnit unit)
{
    if (unit == m_unit)
        return;
    m_unit = unit;
    rebuild();
}

void ThermalsPage::setPerCore(bool perCore)
{
    if (perCore == m_perCore)
        return;
    m_perCore = perCore;
    rebuild();
}

void ThermalsPage::setLiveSeries(
    std::vector<SeriesPoint> cpu, std::vector<SeriesPoint> gpu, std::vector<SeriesPoint> fan)
{
    m_liveCpu = std::move(cpu);
    m_liveGpu = std::move(gpu);
    m_liveFan = std::move(fan);
    rebuild();
}

void ThermalsPage::setRange(ThermalRange range)
{
    if (range == m_range)
        return;
    m_range = range;
    rebuild();
}

void ThermalsPage::setHistory(std::optional<ThermalHistory> history, bool loading)
{
    m_history = std::move(history);
    m_loading = loading;
    rebuild();
}

void ThermalsPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_body)
        rebuild();
}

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

void ThermalsPage::rebuild()
{
    auto body = new QWidget;
    auto column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const auto& s = m_snapshot;
    if (s.thermal && (*s.thermal == ThermalState::serious || *s.thermal == ThermalState::critical))
        column->addWidget(makeBanner());
    const bool nothing
        = !s.sensors.cpuTemperature && !s.sensors.gpuTemperature && s.sensors.groups.empty() && m_hasData;
    if (nothing) {
        column->addWidget(makeUnsupported());
    } else {
        column->addWidget(makeHero());
        std::vector<SensorGroup> groups;
        for (const auto& g : s.sensors.groups)
            if (!g.readings.empty())
                groups.push_back(g);
        for (const auto& row : balancedRows(groups, 4)) {
            auto l = hbox(12);
            l->setAlignment(Qt::AlignTop);
            for (const auto& g : row)
                l->addWidget(new ThermalGroupCard(g, m_unit), 1);
            column->addLayout(l);
        }
    }
    if (auto* fans = makeFans())
        column->addWidget(fans);
    column->addWidget(makeHeatSources());
    column->addStretch(1);
    replaceBody(m_layout, m_body, body);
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

QWidget* ThermalsPage::makeBanner() const
{
    const bool critical = m_snapshot.thermal == ThermalState::critical;
    auto banner = new QWidget;
    banner->setObjectName("throttleBanner");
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

QWidget* ThermalsPage::makeHero()
{
    const auto& sensors = m_snapshot.sensors;
    const double scale = TextScale::shared().value();
    auto l = hbox(18);
    l->setAlignment(Qt::AlignTop);

    auto left = new QWidget;
    left->setFixedWidth(int(220 * scale));
    auto lc = new QVBoxLayout(left);
    lc->setContentsMargins(0, 0, 0, 0);
    lc->setSpacing(4);
    auto caption = text("Processor", 11.5);
    caption->setProperty("tone", "secondary");
    lc->addWidget(caption);
    const auto [value, unit] = temperatureFigure(sensors.cpuTemperature, m_unit);
    lc->addWidget(new BigFigure(q(value), q(unit), 44));
    if (sensors.cpuTemperature)
        lc->addWidget(new TemperatureGauge(*sensors.cpuTemperature, 7 * scale));
    else
        lc->addWidget(new MeterBar(0, Palette::thermal(), 7 * scale));
    // Without a thermal state source the chip would claim "Normal" on a machine that may be throttling.
    if (m_snapshot.thermal)
        lc->addWidget(stateChip(*m_snapshot.thermal));
    lc->addSpacing(12);
    lc->addStretch(1);
    auto gpuRow = new StatRow("GPU",
        sensors.gpuTemperature ? q(temperatureText(m_unit, false, *sensors.gpuTemperature)) : QString("\u2014"),
        sensors.gpuTemperature ? std::optional(temperatureColor(*sensors.gpuTemperature)) : std::nullopt);
    lc->addWidget(gpuRow);
    const auto hottest = hottestSensorGroup(sensors.groups);
    lc->addWidget(new StatRow("Hottest sensor",
        hottest ? q(sensorGroupShortName(hottest->first) + " " + temperatureText(m_unit, false, hottest->second))
                : QString("\u2014"),
        hottest ? std::optional(temperatureColor(hottest->second)) : std::nullopt));
    lc->addWidget(new StatRow("Cooling", q(coolingText(sensors.fans, isFanlessModel()))));
    l->addWidget(left);

    auto right = new QVBoxLayout;
    right->setSpacing(6);
    const bool live = m_range == ThermalRange::live;
    const auto& cpu = live ? m_liveCpu : (m_history ? m_history->cpu : m_liveCpu);
    std::vector<SeriesPoint> cpuSeries = live ? m_liveCpu : (m_history ? m_history->cpu : std::vector<SeriesPoint> {});
    std::vector<SeriesPoint> gpuSeries = live ? m_liveGpu : (m_history ? m_history->gpu : std::vector<SeriesPoint> {});
    (void)cpu;
    std::optional<double> peak, average;
    if (live) {
        if (!cpuSeries.empty()) {
            const auto values = valuesOf(cpuSeries);
            peak = *std::max_element(values.begin(), values.end());
            average = std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
        }
    } else if (m_history) {
        peak = m_history->peak;
        average = m_history->average;
    }
    const bool gpuShown = !gpuSeries.empty() || (live && sensors.gpuTemperature);
    auto header = hbox(12);
    for (auto [name, v] : { std::pair { "Peak", peak }, std::pair { "Average", average } }) {
        if (!v)
            continue;
        auto stat = text(QString("%1 ").arg(name), 11);
        stat->setProperty("tone", "secondary");
        header->addWidget(stat);
        header->addWidget(text(q(temperatureText(m_unit, false, *v)), 11, QFont::DemiBold));
    }
    header->addStretch(1);
    auto group = new QButtonGroup(this);
    for (auto range : AllThermalRanges) {
        auto button = new QPushButton(q(std::string(title(range))));
        button->setCheckable(true);
        button->setChecked(range == m_range);
        button->setFont(kitFont(11 * scale));
        group->addButton(button);
        header->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, range] {
            if (range != m_range)
                emit rangePicked(range);
        });
    }
    right->addLayout(header);
    auto toUnit = [this](std::vector<SeriesPoint> points) {
        if (m_unit == TemperatureUnit::fahrenheit)
            for (auto& p : points)
                p.value = p.value * 9 / 5 + 32;
        return points;
    };
    auto unitText = m_unit == TemperatureUnit::fahrenheit ? QString("\u00B0F") : QString("\u00B0C");
    auto chart = new AreaChart(Palette::thermal(), [unitText](double v) { return QString::number(v, 'f', 0) + unitText; });
    auto shownCpu = toUnit(cpuSeries);
    chart->setPoints(shownCpu);
    if (gpuShown)
        chart->setSecondary(toUnit(gpuSeries));
    chart->setMaxValue(temperatureChartCeiling(valuesOf(shownCpu), m_unit));
    chart->setMinimumHeight(110);
    auto chartBox = new QWidget;
    auto stack = new QGridLayout(chartBox);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(chart, 0, 0);
    if (cpuSeries.size() < 2) {
        QString message;
        if (m_loading)
            message = "Loading\u2026";
        else if (!live)
            message = "No temperature history for " + q(std::string(phrase(m_range))) + " yet";
        else if (sensors.cpuTemperature)
            message = "Collecting\u2026";
        else
            message = "No processor temperature";
        auto m = text(message, 12);
        m->setProperty("tone", "secondary");
        m->setAlignment(Qt::AlignCenter);
        stack->addWidget(m, 0, 0, Qt::AlignCenter);
    }
    right->addWidget(chartBox, 1);
    if (gpuShown) {
        auto legend = hbox(12);
        legend->addStretch(1);
        auto cpuLegend = text("\u2014 CPU", 11);
        cpuLegend->setProperty("tone", "thermal");
        legend->addWidget(cpuLegend);
        auto gpuLegend = text("- - GPU", 11);
        gpuLegend->setProperty("tone", "secondary");
        legend->addWidget(gpuLegend);
        right->addLayout(legend);
    }
    l->addLayout(right, 1);
    auto card = inCard(l, 16);
    card->setFixedHeight(int(190 * scale) + 32);
    return card;
}

QWidget* ThermalsPage::makeFans() const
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
    std::vector<int> items(fans.size() + 1);
    std::iota(items.begin(), items.end(), 0);
    double topRPM = 0;
    for (const auto& fan : fans)
        topRPM = std::max(topRPM, fan.maxRPM);
    for (const auto& row : balancedRows(items, 4)) {
        auto l = hbox(12);
        for (int i : row) {
            auto c = new QVBoxLayout;
            c->setSpacing(6);
            if (std::size_t(i) < fans.size()) {
                const auto& fan = fans[std::size_t(i)];
                auto head = hbox(7);
                head->addWidget(new IconBadge("fanblades", Palette::cpu(), 20));
                auto name = text(fans.size() == 1 ? QString("Fan") : QString("Fan %1").arg(fan.index + 1), 12);
                name->setProperty("tone", "secondary");
                head->addWidget(name, 1);
                const auto [word, color] = fanSpeedWord(fan.rpm, fan.maxRPM);
                head->addWidget(new Chip(q(word), color));
                c->addLayout(head);
                c->addWidget(text(fan.rpm >= 1 ? q(rpmText(fan.rpm)) : QString("Off"), 20, QFont::DemiBold));
                c->addWidget(new MeterBar(fan.maxRPM > 0 ? std::clamp(fan.rpm / fan.maxRPM, 0.0, 1.0) : 0,
                    Palette::cpu(), 6));
                auto range = text(q(fanRangeText(fan.minRPM, fan.maxRPM)), 11);
                range->setProperty("tone", "secondary");
                c->addWidget(range);
            } else {
                auto name = text("Fan speed", 12);
                name->setProperty("tone", "secondary");
                c->addWidget(name);
                const auto values = valuesOf(m_liveFan);
                QString figure = "\u2014";
                if (!values.empty()) {
                    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
                    figure = mean >= 1 ? q(rpmText(mean)) + " average" : QString("Off");
                }
                c->addWidget(text(figure, 20, QFont::DemiBold));
                auto spark = new Sparkline(Palette::cpu(), topRPM > 0 ? std::optional(topRPM) : std::nullopt);
                spark->setValues(values);
                spark->setMinimumHeight(int(26 * TextScale::shared().value()));
                c->addWidget(spark, 1);
                if (values.size() < 2) {
                    auto collecting = text("Collecting\u2026", 11);
                    collecting->setProperty("tone", "secondary");
                    c->addWidget(collecting);
                }
            }
            l->addWidget(inCard(c, 14), 1);
        }
        column->addLayout(l);
    }
    return box;
}

QWidget* ThermalsPage::makeHeatSources()
{
    const auto& s = m_snapshot;
    const auto chosen = heatSources(s.apps, 5);
    const auto whole = wholePower(s);
    auto column = new QVBoxLayout;
    column->setSpacing(6);
    auto header = hbox(8);
    header->addWidget(new IconBadge("flame", Palette::thermal(), 20));
    auto title = text(q(heatSourcesTitle(s)), 13, QFont::DemiBold);
    title->setProperty("tone", "thermal");
    header->addWidget(title);
    header->addStretch(1);
    if (whole) {
        auto drawing = text(q("The computer is drawing " + wattsText(*whole)), 11.5);
        drawing->setProperty("tone", "secondary");
        header->addWidget(drawing);
    }
    column->addLayout(header);
    if (chosen.empty()) {
        auto placeholder = text(q(heatSourcesPlaceholder(s.apps, m_hasData)), 12);
        placeholder->setProperty("tone", "secondary");
        column->addWidget(placeholder);
    } else {
        const double top = chosen.front().power;
        const bool perCore = m_perCore;
        for (const auto& app : chosen) {
            auto row = hbox(10);
            auto button = new QPushButton;
            button->setFlat(true);
            button->setCursor(Qt::PointingHandCursor);
            auto inner = hbox(10);
            inner->setContentsMargins(8, 6, 8, 6);
            button->setLayout(inner);
            inner->addWidget(new AppIconView(app.identity.bundlePath, app.identity.kind, 22));
            auto names = new QVBoxLayout;
            names->setSpacing(1);
            names->addWidget(text(q(app.identity.name), 13, QFont::Medium));
            auto detail = text(q(heatRowDetail(app, perCore, s.cpu.logicalCores)), 11);
            detail->setProperty("tone", "secondary");
            names->addWidget(detail);
            inner->addLayout(names, 1);
            auto powerBox = new QVBoxLayout;
            powerBox->setSpacing(5);
            auto power = text(q((app.powerEstimated ? "\u2248 " : "") + wattsText(app.power)), 13, QFont::DemiBold);
            power->setAlignment(Qt::AlignRight);
            powerBox->addWidget(power);
            auto bar = new MeterBar(top > 0 ? app.power / top : 0, Palette::thermal(), 4);
            bar->setFixedWidth(int(120 * TextScale::shared().value()));
            powerBox->addWidget(bar);
            inner->addLayout(powerBox);
            button->setMinimumHeight(44);
            const auto id = q(app.id());
            connect(button, &QPushButton::clicked, this, [this, id] { emit inspectApp(id); });
            row->addWidget(button, 1);
            auto quit = new QPushButton("Quit");
            quit->setToolTip(q("Quit " + app.identity.name + "; Force Quit is available in the confirmation."));
            connect(quit, &QPushButton::clicked, this, [this, id] { emit quitApp(id); });
            row->addWidget(quit);
            if (app.identity.kind == AppIdentity::Kind::system) {
                // The system's own processes cannot be quit; the hidden button keeps the columns in line.
                auto policy = quit->sizePolicy();
                policy.setRetainSizeWhenHidden(true);
                quit->setSizePolicy(policy);
                quit->hide();
            }
            column->addLayout(row);
        }
    }
    auto footer = hbox(12);
    if (whole) {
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
