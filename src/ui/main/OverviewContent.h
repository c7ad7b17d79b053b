#pragma once

#include "ui/kit/MetricStyle.h"

#include "app/LiveSeries.h"
#include "model/FanInfo.h"
#include "model/Insight.h"
#include "model/Metric.h"
#include "model/Pane.h"
#include "model/SettingChoices.h"
#include "model/Snapshot.h"
#include "model/ThermalState.h"
#include "ui/kit/DonutSegment.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/StatColumn.h"

#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnel {

class AppModel;
class Preferences;

// One statistic column of a metric card.
using CardStat = StatColumn::Content;

// Everything a metric card shows; the card itself draws it.
struct MetricCardContent {
    struct Badge {
        QString text;
        DynamicColor color { 0, 0 };
        std::optional<std::string> symbol;
        bool operator==(const Badge&) const = default;
    };

    Metric metric = Metric::cpu;
    std::optional<QString> title; // the metric's name when absent
    QString caption;
    QString value;
    QString unit;
    std::optional<Badge> badge;
    std::optional<std::vector<std::pair<double, DynamicColor>>> gauge;
    std::optional<QString> gaugeNote;
    std::vector<CardStat> stats;
    std::vector<double> bars;
    std::optional<double> maxValue;
    bool interactive = true;

    bool operator==(const MetricCardContent&) const = default;
};

// The per-metric constants of the cards: name, header symbol, colour and pane.
QString metricName(Metric metric);
std::string metricSymbol(Metric metric);

// The contents of the overview's metric cards.
namespace overview {

MetricCardContent metricCard(Metric metric, AppModel& model, const Preferences& preferences, bool interactive);
// a[i] + b[i] for every index both lists have.
std::vector<double> summedSeries(const std::vector<SeriesPoint>& a, const std::vector<SeriesPoint>& b);
// "Off" under 1 rpm; the whole rpm with the locale's grouping and " rpm"; "—"
// for a reading that is no finite number or too large for a whole number.
QString fanSpeedText(const FanInfo& fan);
// The whole number of a fan reading with grouping; none when it cannot be one.
std::optional<QString> wholeRpm(double rpm);
// Green under 70 °C, amber up to 88 °C, red from 88 °C.
const DynamicColor& temperatureColor(double celsius);

// The memory by type: name, bytes and colour of app, wired, compressed, cached and free.
struct MemoryPart {
    QString name;
    uint64_t bytes = 0;
    DynamicColor color { 0, 0 };
};
std::vector<MemoryPart> memoryParts(const MemoryStats& memory);
double usedFraction(const MemoryStats& memory);

// One app-share card: the largest apps and the rest.
struct AppShare {
    std::vector<const AppUsage*> top;
    double total = 0;
    double other = 0;
    std::size_t appCount = 0;
    std::vector<DonutSegment> segments;
    std::optional<double> wholeMachine; // power only: what the whole computer draws, when apps draw less
};
double appFigure(const AppUsage& app, Metric metric);
AppShare appShare(const std::vector<AppUsage>& apps, Metric metric, const Snapshot& snapshot);
QString shareFigureText(Metric metric, double figure);

// The insights card: one group per app (or job) and kind, newest first.
struct InsightGroup {
    Insight insight;
    int count = 1;
};
std::vector<InsightGroup> insightGroups(const std::vector<Insight>& insights);
Pane insightPane(Insight::Kind kind);
// The badge symbol of a row; none: the app's own icon.
std::optional<std::string> insightSymbol(const Insight& insight);
QString insightTimeText(const Insight& insight, int repeats, Date now);
struct InsightMenuItem {
    enum class Action { show, quit, mute, divider, dismiss };
    Action action;
    QString text;
};
std::vector<InsightMenuItem> insightMenu(const Insight& insight, const Snapshot& snapshot);
// Adds the id to the muted list unless it is there already.
void muteApp(Preferences& preferences, const std::string& appID);

// The sensors card.
struct SensorTileContent {
    std::string symbol;
    DynamicColor color { 0, 0 };
    QString value;
    QString label;
    std::optional<double> fraction;
    std::optional<DynamicColor> gaugeColor;
    bool operator==(const SensorTileContent&) const = default;
};
std::vector<SensorTileContent> sensorTiles(const Snapshot& snapshot, TemperatureUnit unit);
// Absent when the machine reports no thermal state: a "Normal" nobody measured would mislead.
std::optional<std::pair<QString, DynamicColor>> thermalChip(std::optional<ThermalState> state);
// The newest 120 temperatures and the top of their scale.
std::pair<std::vector<double>, double> temperatureSparkline(const std::vector<SeriesPoint>& series);
bool reportsTemperatures(const SensorStats& sensors);

} // namespace overview

} // namespace tarnel
