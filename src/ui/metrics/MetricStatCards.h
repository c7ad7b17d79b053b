#pragma once

#include "app/HistoryFigures.h"
#include "model/Metric.h"
#include "model/SettingChoices.h"
#include "model/Snapshot.h"
#include "ui/metrics/StatCard.h"

#include <vector>

namespace tarnel {

// The statistic cards a metric's page shows under its hero, before the "Top App" card: processor
// User, System and Cores; memory App, Wired and Compressed; disk Reading, Writing and Volumes;
// network Uploading, Today and Last 7 Days; graphics Memory, Temperature and Peak Today; and for
// a computer without a battery CPU, GPU and Fans. Empty for a battery that is present: its page
// shows the battery cards instead.
std::vector<StatCardContent> metricStatCards(Metric metric, const Snapshot& snapshot, const HistoryFigures& figures,
    bool bits, TemperatureUnit unit);

// The Cores card's footer: the performance and efficiency chips when both kinds exist, then the
// strip of per-core loads.
QWidget* coresFooter(const CPUStats& cpu, const DynamicColor& color);

} // namespace tarnel
