#pragma once

#include "model/AppUsage.h"
#include "model/Metric.h"
#include "model/ProcessUsage.h"

#include <string>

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

} // namespace tarnel
