#pragma once

#include "model/AppUsage.h"
#include "model/HistoryRange.h"
#include "model/Metric.h"
#include "sampling/SeriesPoint.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnel {

class Preferences;
struct Snapshot;

// The words of the app inspector, worked out from the app, the sample and the settings.
namespace InspectorTexts {

// "App · 12 processes · Version 2.4"; the count only while the app runs.
std::string facts(const AppUsage& app, bool running, const std::optional<std::string>& version);
// The sentence under the header for the system's processes and command-line tools; none for apps.
std::optional<std::string> explanation(const AppUsage& app);

// The figure tiles, in their order: cpu, memory, power, disk, network, gpu.
const std::vector<Metric>& figureOrder();
std::string figureTitle(Metric metric);
std::string figureSymbol(Metric metric);
// The tile's bar: processor use of all cores, memory of the machine, graphics share; none else.
std::optional<double> figureFraction(Metric metric, const AppUsage& app, const Snapshot& snapshot);
// One value of the chart's metric as words ("25.0%", "1.2 GB", "3.4 MB/s", "2.1 W").
std::string valueText(Metric metric, double value, const Snapshot& snapshot, const Preferences& preferences);
// "Now", "1 h", … for the range picker.
std::string rangeLabel(HistoryRange range);

// Average and peak, and for memory the change from first to last ("+100 MB", "−1.50 GB").
std::vector<std::pair<std::string, std::string>> statistics(
    Metric metric, const std::vector<double>& values, const Snapshot& snapshot, const Preferences& preferences);
// The note over a chart of fewer than two points; none when there are enough.
std::optional<std::string> chartNote(HistoryRange range, bool loading, std::size_t points);

// The Copy button's help and menu.
std::string copyHelp(bool hasPath, bool running);
// The first six process ids, then " …" when there are more.
std::string processIDsDetail(const std::vector<int32_t>& pids);
std::string processIDsToast(std::size_t count);
// "Save every figure for the last few minutes as a spreadsheet file".
std::string exportHelp(HistoryRange range);

// The processes card: all processes by memory (stable), the ports they listen on (sorted, once
// each), and the header count ("1 Process", "12 Processes").
std::vector<ProcessUsage> byMemory(const std::vector<ProcessUsage>& processes);
std::vector<int64_t> allPorts(const std::vector<ProcessUsage>& sorted, const std::map<int32_t, std::vector<int64_t>>& ports);
std::string processCountTitle(std::size_t count);
// The processor share of a process or app as the rows show it.
std::string cpuShareText(double cores, const Snapshot& snapshot, const Preferences& preferences);

// The watch row's sentence.
std::string watchText(bool watching);
// The muted list after the alert switch flips: `on` removes every copy of the id, off appends it.
std::vector<std::string> mutedAfter(std::vector<std::string> muted, const std::string& appID, bool on);

} // namespace InspectorTexts

} // namespace tarnel
