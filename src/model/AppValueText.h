#pragma once

#include "model/AppUsage.h"
#include "model/Metric.h"
#include "model/ProcessUsage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

class Preferences;
struct Snapshot;

// One figure of a live app or process as a row shows it: the processor share
// (of the whole computer unless the processor is shown per core), memory,
// disk and network rates (network in bits when chosen), graphics share, power.
std::string appValueText(const AppUsage& app, Metric metric, const Snapshot& snapshot, const Preferences& preferences);
std::string processValueText(
    const ProcessUsage& process, Metric metric, const Snapshot& snapshot, const Preferences& preferences);

// The figure a ranking compares: cpu in cores, memory in bytes, disk read plus
// write, network in plus out, gpu as a fraction, battery as watts.
double appMetricValue(const AppUsage& app, Metric metric);

// One app's figure over a history range (cpu in cores, memory in bytes, gpu as a share and
// power in watts averaged over the range; disk and network as bytes moved): the processor as a
// share of the whole computer unless shown per core, then " avg"; memory in MB and up with
// " avg"; disk and network down to bytes with nothing after; gpu share and watts with " avg".
std::string rangeValueText(double value, Metric metric, int64_t logicalCores, const Preferences& preferences);

// The app a metric's "Top App" names right now: the greatest figure among the apps that are not
// the system group, the earlier one on a tie; none without such an app.
std::optional<std::size_t> topLiveApp(const std::vector<AppUsage>& apps, Metric metric);

// The kind an app of the history is drawn as: the system group by its id, an app when it has a
// desktop entry, else a tool.
AppIdentity::Kind historyAppKind(const std::string& id, const std::optional<std::string>& bundlePath);

} // namespace tarnel
