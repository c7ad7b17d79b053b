/*
 * Lays out the thermal section from the snapshot, unit and live series kept in members. Each
 * setter stores its input and calls rebuild, which creates all rows afresh and hands them to
 * replaceBody together with the old body, so no row is updated in place. From top to bottom come
 * the readings, or a message when there are none, then the fans and the apps. A click on an app
 * row leaves through showApp with that app's id.
 */
#include "ui/thermals/PanelThermals.h"

#include "model/Format.h"
#include "ui/kit/AppIconView.h"
#include "ui/kit/Chip.h"
#include "ui/kit/Divider.h"
#include "ui/kit/FillGauge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/MeterBar.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/ShownTexts.h"
#include "ui/kit/Sparkline.h"
#include "ui/kit/TemperatureGauge.h"
#include "ui/kit/TextScale.h"
#include "ui/thermals/HeatSources.h"
#include "ui/thermals/ThermalLabels.h"
#include "ui/thermals/ViewParts.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnel {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// label · detail · gauge · value, in fixed columns so rows line up.
QWidget* panelRow(const std::string& name, const std::optional<std::string>& detail, const std::string& value,
    std::optional<double> fraction, const DynamicColor& color, const QWidget* owner)
{
    const double s = TextScale::shared().value();
    auto row = new QWidget;
    auto l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    l->addWidget(tintedLabel(q(name), 12, QFont::Normal, owner, &Palette::secondaryText()));
    if (detail)
        l->addWidget(tintedLabel(q(*detail), 12, QFont::Normal, owner, &Palette::tertiaryText()));
    l->addStretch(1);
    // A row without a fraction gets an empty widget of the gauge's size, so its value still lines
    // up with the rows that have one. A negative fraction is drawn as 0.
    QWidget* gauge = fraction ? static_cast<QWidget*>(new FillGauge(
                                    std::vector<std::pair<double, DynamicColor>> { { std::max(*fraction, 0.0), color } },
                                    color.withOpacity(0.15), 3.5))
                              : new QWidget;
    // Column widths follow the text scale but the height does not: at 1.25 the gauge is 70 wide
    // and the value column 82, cut down from 82.5.
    gauge->setFixedSize(int(56 * s), 4);
    l->addWidget(gauge, 0, Qt::AlignVCenter);
    auto v = tintedLabel(q(value), 12, QFont::Medium, owner);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    v->setFixedWidth(int(66 * s));
    l->addWidget(v);
    // Gives the row one spoken name in reading order; without a detail it has two parts, such as
    // "Fans, None".
    row->setAccessibleName(q(name + (detail ? ", " + *detail : "") + ", " + value));
    return row;
}

} // namespace

PanelThermals::PanelThermals(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Gives the panel a body before the first snapshot. With m_hasData still false this shows the
    // layout for readings with dashes, no fan row, and "Measuring…" for the apps.
    rebuild();
}

void PanelThermals::setSnapshot(const Snapshot& snapshot, bool hasData)
{
    // Kept as a copy because a change of unit, live series or palette rebuilds from it later,
    // without a new snapshot.
    m_snapshot = snapshot;
    m_hasData = hasData;
    rebuild();
}

void PanelThermals::setUnit(TemperatureUnit unit)
{
    m_unit = unit;
    rebuild();
}

void PanelThermals::setLiveTemperatures(std::vector<SeriesPoint> points)
{
    m_live = std::move(points);
    rebuild();
}

void PanelThermals::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // m_body starts out null, and a palette change that arrives in that state builds nothing.
    if (event->type() == QEvent::PaletteChange && m_body)
        rebuild();
}

QStringList PanelThermals::texts() const
{
    return shownTexts(*this);
}

void PanelThermals::rebuild()
{
    const auto& s = m_snapshot;
    const auto& sensors = s.sensors;
    auto body = new QWidget;
    auto column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Needs m_hasData, because before the first snapshot the readings are missing too and the
    // message would claim something not yet known. Fans and the thermal state do not count as
    // temperatures: a machine with only those gets the message, with its state chip and fan rows
    // still shown.
    const bool sensorless = m_hasData && !sensors.cpuTemperature && !sensors.gpuTemperature && sensors.groups.empty();
    if (sensorless) {
        auto head = new QHBoxLayout;
        head->setSpacing(6);
        head->addWidget(tintedLabel("No temperature readings", 12.5, QFont::DemiBold, this));
        head->addStretch(1);
        column->addLayout(head);
        auto words = tintedLabel(s.thermal ? "This computer doesn't report its temperatures. Linux still slows it down if it gets too hot."
                                     : "This computer doesn't report its temperatures.",
            11, QFont::Normal, this, &Palette::secondaryText());
        words->setWordWrap(true);
        column->addWidget(words);
        if (s.thermal) {
            const auto level = thermalLevel(*s.thermal);
            auto chipRow = new QHBoxLayout;
            chipRow->addWidget(new Chip(q(level.text), level.color, level.symbol));
            chipRow->addStretch(1);
            column->addLayout(chipRow);
        }
    } else {
        auto top = new QHBoxLayout;
        auto figureColumn = new QVBoxLayout;
        figureColumn->setSpacing(2);
        auto figure = new QHBoxLayout;
        figure->setSpacing(4);
        const auto [value, unit] = temperatureFigure(sensors.cpuTemperature, m_unit);
        figure->addWidget(tintedLabel(q(value), 26, QFont::DemiBold, this), 0, Qt::AlignBaseline);
        figure->addWidget(tintedLabel(q(unit), 12, QFont::Medium, this, &Palette::secondaryText()), 0, Qt::AlignBaseline);
        figure->addStretch(1);
        figureColumn->addLayout(figure);
        auto state = new QHBoxLayout;
        state->setSpacing(5);
        state->addWidget(tintedLabel("Processor", 10.5, QFont::Normal, this, &Palette::secondaryText()));
        // No thermal state source: no chip rather than a "Normal" nobody measured.
        if (s.thermal) {
            const auto level = thermalLevel(*s.thermal);
            state->addWidget(new Chip(q(level.text), level.color, level.symbol));
        }
        state->addStretch(1);
        figureColumn->addLayout(state);
        top->addLayout(figureColumn, 1);
        std::vector<double> values;
        // Takes the newest 40 points: 100 points start at index 60, while 40 or fewer start at 0.
        // The size is compared first because it is unsigned, and subtracting 40 from a smaller
        // size would wrap round to a huge index.
        for (std::size_t i = m_live.size() > 40 ? m_live.size() - 40 : 0; i < m_live.size(); ++i)
            values.push_back(m_live[i].value);
        // The chart's top is at least 100 and leaves 5 percent above a higher peak: a peak of 90
        // gives 94.5 and stays at 100, and 110 gives 115.5. The empty case is taken first because
        // max_element would then return the end iterator, which must not be read.
        const double top100 = values.empty() ? 100 : std::max(100.0, 1.05 * *std::max_element(values.begin(), values.end()));
        auto spark = new Sparkline(Palette::thermal(), top100);
        spark->setValues(values);
        spark->setFixedSize(90, 34);
        top->addWidget(spark, 0, Qt::AlignTop);
        column->addLayout(top);
        // Without a reading, an empty bar of the same thickness takes the gauge's place, so no
        // temperature is suggested.
        if (sensors.cpuTemperature)
            column->addWidget(new TemperatureGauge(*sensors.cpuTemperature, 6));
        else
            column->addWidget(new MeterBar(0, Palette::thermal(), 6));
        column->addWidget(makeDivider());
        // The graphics row stays even without a reading and shows a dash, whereas the hottest row
        // below is left out when no group is found.
        if (sensors.gpuTemperature)
            column->addWidget(panelRow("GPU", std::nullopt, temperatureText(m_unit, false, *sensors.gpuTemperature),
                heatFraction(*sensors.gpuTemperature), temperatureColor(*sensors.gpuTemperature), this));
        else
            column->addWidget(panelRow("GPU", std::nullopt, "\u2014", std::nullopt, Palette::thermal(), this));
        if (const auto hottest = hottestSensorGroup(sensors.groups))
            column->addWidget(panelRow("Hottest", sensorGroupShortName(hottest->first),
                temperatureText(m_unit, false, hottest->second), heatFraction(hottest->second),
                temperatureColor(hottest->second), this));
    }
    if (!sensors.fans.empty()) {
        for (const auto& fan : sensors.fans) {
            // fan.index counts from zero, so index 0 reads "Fan 1" beside other fans. A single fan
            // gets no number, whatever its index.
            const std::string name = sensors.fans.size() < 2 ? "Fan" : "Fan " + std::to_string(fan.index + 1);
            // Less than one turn a minute counts as stopped: 0.4 shows "Off" and no speed word.
            // The gauge is decided separately by the maximum: 1500 of 6000 fills a quarter, and a
            // maximum of 0 gives no gauge, which avoids dividing by it.
            const bool spinning = fan.rpm >= 1;
            column->addWidget(panelRow(name, spinning ? std::optional(fanSpeedWord(fan.rpm, fan.maxRPM).first) : std::nullopt,
                spinning ? rpmText(fan.rpm) : "Off", fan.maxRPM > 0 ? std::optional(fan.rpm / fan.maxRPM) : std::nullopt,
                Palette::cpu(), this));
        }
    } else if (m_hasData) {
        // Only a machine known to have no fans says "None"; a missing fan list proves nothing.
        column->addWidget(panelRow("Fans", std::nullopt, isFanlessModel() ? "None" : "\u2014", std::nullopt, Palette::cpu(), this));
    }
    column->addWidget(makeDivider());

    const auto apps = heatSources(s.apps, 3);
    const auto whole = wholePower(s);
    auto head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(tintedLabel("Making the Most Heat", 11, QFont::Normal, this, &Palette::secondaryText()));
    head->addStretch(1);
    if (whole)
        head->addWidget(tintedLabel(q("Whole computer " + wattsText(*whole)), 10.5, QFont::Normal, this, &Palette::tertiaryText()));
    column->addLayout(head);
    if (apps.empty()) {
        // That power can't be measured is stated only once data has arrived; until then an empty
        // list means waiting.
        const std::string placeholder = m_hasData && !appPowerMeasured(s.apps)
            ? "Tarnel can't measure app power on this computer."
            : "Measuring\u2026";
        auto words = tintedLabel(q(placeholder), 11.5, QFont::Normal, this, &Palette::secondaryText());
        words->setWordWrap(true);
        column->addWidget(words);
    } else {
        // The list is sorted, so the first app has the largest power and the bars are relative to
        // it: 6 and 3 watts fill 1 and 0.5. They do not show shares of the whole computer's power.
        const double top = apps.front().power;
        const double sc = TextScale::shared().value();
        for (const auto& app : apps) {
            auto button = new QPushButton;
            button->setFlat(true);
            button->setCursor(Qt::PointingHandCursor);
            button->setToolTip(plainToolTip(q("Show " + app.identity.name + " in Tarnel")));
            button->setAccessibleName(q(app.identity.name + ", " + wattsText(app.power)));
            auto l = new QHBoxLayout(button);
            l->setContentsMargins(4, 2, 4, 2);
            l->setSpacing(7);
            l->addWidget(new AppIconView(app.identity.bundlePath, app.identity.kind, 16));
            auto name = tintedLabel(q(app.identity.name), 12, QFont::Normal, this);
            // The name is cut to a scaled width of 140 so that a long one does not widen the row.
            // The tooltip and accessible name above keep it in full.
            name->setText(name->fontMetrics().elidedText(q(app.identity.name), Qt::ElideRight, int(140 * sc)));
            l->addWidget(name, 1);
            auto bar = new MeterBar(top > 0 ? app.power / top : 0, Palette::thermal(), 3.5);
            bar->setFixedWidth(int(56 * sc));
            l->addWidget(bar);
            auto watts = tintedLabel(q(wattsText(app.power)), 11.5, QFont::Normal, this);
            watts->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            watts->setFixedWidth(int(66 * sc));
            l->addWidget(watts);
            // A QPushButton takes its size hint from its own text and icon, not from a layout
            // placed inside it, so the row's height has to be set by hand.
            button->setMinimumHeight(24);
            // Copied for the lambda, because app refers to an element of a local list that is gone
            // when rebuild returns, long before a click.
            const auto id = q(app.id());
            connect(button, &QPushButton::clicked, this, [this, id] { emit showApp(id); });
            column->addWidget(button);
        }
    }
    // Takes up spare height at the bottom, so the rows stay together at the top of a tall panel.
    column->addStretch(1);
    // Comes last, so the new body is complete before it takes the old one's place.
    replaceBody(m_layout, m_body, body);
}

} // namespace tarnel
