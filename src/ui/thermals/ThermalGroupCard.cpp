/*
 * Shows one sensor group as a card with a title, an average, the spread of its readings and one
 * bar per sensor. Static functions turn a group into text without touching a widget, and refresh()
 * writes their results into the labels, the heat strip and the accessible name. It runs from the
 * constructor, from setGroup() when the group differs, and when the strip reports a change of
 * hovered bar. Averages and spreads rest on activeReadings(), so idle compute sensors do not pull
 * them down.
 */
#include "ui/thermals/ThermalGroupCard.h"

#include "model/Format.h"
#include "ui/kit/Card.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextScale.h"
#include "ui/thermals/ThermalHeatStrip.h"
#include "ui/thermals/ThermalLabels.h"
#include "ui/kit/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace tarnel {

namespace {

std::optional<double> average(const std::vector<double>& values)
{
    // An empty list gives no value instead of a division by zero; callers read that as "idle".
    if (values.empty())
        return std::nullopt;
    return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

QLabel* label(double points, QFont::Weight weight)
{
    auto l = plainLabel();
    l->setFont(kitFont(points * TextScale::shared().value(), weight));
    return l;
}

} // namespace

std::string ThermalGroupCard::figureText(const SensorGroup& group, TemperatureUnit unit)
{
    const auto mean = average(activeReadings(group));
    return mean ? temperatureText(unit, false, *mean) : "Idle";
}

// Picks between three texts: the hovered sensor, the spread of the active readings, or a note that
// there are none. With eight core sensors of which two are idle it gives "41–57°C · 8 sensors, 2
// idle": the total counts all sensors, the range just the active ones.
std::string ThermalGroupCard::subtitle(const SensorGroup& group, std::optional<int> hovered, TemperatureUnit unit)
{
    const auto n = group.readings.size();
    const auto active = activeReadings(group);
    // The index needs checking because the strip keeps its hovered bar when it gets new readings,
    // so it can point past the end of a shorter list. A lone sensor has no hover text.
    if (hovered && n >= 2 && *hovered >= 0 && std::size_t(*hovered) < n) {
        const double r = group.readings[std::size_t(*hovered)];
        // Same cutoff as activeReadings(), so a sensor called idle here is also one left out of
        // the average.
        const bool idle = isComputeGroup(group) && r < 20;
        return "Sensor " + std::to_string(*hovered + 1) + " of " + std::to_string(n) + " \u00B7 "
            + (idle ? std::string("idle") : temperatureText(unit, false, r));
    }
    if (!active.empty()) {
        if (n == 1)
            return "1 sensor";
        const auto [low, high] = std::minmax_element(active.begin(), active.end());
        std::string text = temperatureRangeText(unit, *low, *high) + " \u00B7 " + std::to_string(n) + " sensors";
        if (n > active.size())
            text += ", " + std::to_string(n - active.size()) + " idle";
        return text;
    }
    return n == 1 ? "No reading while idle" : "No readings while the cores are idle";
}

std::string ThermalGroupCard::accessibleText(const SensorGroup& group, TemperatureUnit unit)
{
    const auto active = activeReadings(group);
    const auto mean = average(active);
    const std::string title = sensorGroupTitle(group);
    if (!mean)
        return title + ": idle";
    std::string text;
    // The mean exists, so there is at least one active reading; fewer than two means exactly one,
    // and the mean is that reading.
    if (active.size() < 2) {
        text = title + ": " + temperatureText(unit, false, *mean);
    } else {
        const auto [low, high] = std::minmax_element(active.begin(), active.end());
        text = title + ": average " + temperatureText(unit, false, *mean) + ", from "
            + temperatureText(unit, false, *low) + " to " + temperatureText(unit, false, *high) + " across "
            + std::to_string(active.size()) + " sensors";
    }
    if (group.readings.size() > active.size())
        text += ", " + std::to_string(group.readings.size() - active.size()) + " idle";
    return text;
}

ThermalGroupCard::ThermalGroupCard(SensorGroup group, TemperatureUnit unit, QWidget* parent)
    : QWidget(parent)
    , m_group(std::move(group))
    , m_unit(unit)
{
    auto content = new QWidget;
    auto column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto header = new QHBoxLayout;
    header->setSpacing(7);
    // A group without a symbol of its own falls back to the plain thermometer.
    header->addWidget(new IconBadge(m_group.symbol.empty() ? "thermometer.medium" : m_group.symbol,
        sensorGroupTint(m_group), 20));
    m_title = label(12, QFont::Normal);
    header->addWidget(m_title, 1);
    column->addLayout(header);
    m_figure = label(20, QFont::DemiBold);
    column->addWidget(m_figure);
    m_subtitle = label(11, QFont::Normal);
    column->addWidget(m_subtitle);
    // The stretch takes up spare height, which keeps the strip at the bottom when cards in a row
    // differ in height.
    column->addStretch(1);
    m_strip = new ThermalHeatStrip;
    column->addWidget(m_strip);
    auto card = new Card(14, std::nullopt, content);
    auto outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    connect(m_strip, &ThermalHeatStrip::hoveredChanged, this, [this] { refresh(); });
    refresh();
}

void ThermalGroupCard::setGroup(SensorGroup group)
{
    if (group == m_group)
        return;
    m_group = std::move(group);
    refresh();
}

QString ThermalGroupCard::subtitleText() const { return m_subtitle->text(); }

// Rewrites the whole card from m_group and the strip's hover. Passing readings to the strip does
// not emit hoveredChanged, so the connection made in the constructor cannot loop back here.
void ThermalGroupCard::refresh()
{
    m_title->setText(QString::fromStdString(sensorGroupTitle(m_group)));
    m_title->setStyleSheet("color: " + Palette::secondaryText().resolve(this).name(QColor::HexArgb));
    m_figure->setText(QString::fromStdString(figureText(m_group, m_unit)));
    const auto hovered = m_strip->hovered();
    m_subtitle->setText(QString::fromStdString(subtitle(m_group, hovered, m_unit)));
    // While a bar is hovered the style is cleared, so the sensor's reading stands out in the
    // normal text colour.
    m_subtitle->setStyleSheet(hovered ? QString()
                                      : "color: " + Palette::secondaryText().resolve(this).name(QColor::HexArgb));
    std::vector<std::optional<double>> readings;
    const bool compute = isComputeGroup(m_group);
    // Idle readings become empty entries instead of being dropped, because bar i must stay sensor
    // i for the hover text to name the right one.
    for (double r : m_group.readings)
        readings.push_back(compute && r < 20 ? std::nullopt : std::optional(r));
    m_strip->setReadings(std::move(readings));
    setAccessibleName(QString::fromStdString(accessibleText(m_group, m_unit)));
}

} // namespace tarnel
