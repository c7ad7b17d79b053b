/*
 * Works out the inspector's wording and small derived lists from the app, the snapshot and the
 * preferences. The functions keep no state between calls and change none of their arguments, so
 * the widgets can call them again at each refresh. Values arrive as raw numbers, such as cores,
 * bytes or a fraction, and valueText() is the shared way from there to words: statistics() goes
 * through it for the average and peak. The processor share has its own function, which the process
 * rows use directly.
 */
#include "ui/apps/InspectorTexts.h"

#include "model/AppValueText.h"
#include "model/Format.h"
#include "model/Glossary.h"
#include "model/PowerNow.h"
#include "model/Preferences.h"
#include "model/Snapshot.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tarnel::InspectorTexts {

namespace {

std::string joined(const NumberAndUnit& text) { return text.number + " " + text.unit; }

} // namespace

std::string facts(const AppUsage& app, bool running, const std::optional<std::string>& version)
{
    std::string text;
    switch (app.identity.kind) {
    case AppIdentity::Kind::app: text = "App"; break;
    case AppIdentity::Kind::system: text = "Part of Linux"; break;
    case AppIdentity::Kind::tool: text = app.identity.isContainer() ? "Container" : "Command-line tool"; break;
    }
    if (running)
        text += " \u00b7 " + countText(int64_t(app.processes.size()), "process", "processes");
    if (version)
        text += " \u00b7 Version " + *version;
    return text;
}

std::optional<std::string> explanation(const AppUsage& app)
{
    switch (app.identity.kind) {
    case AppIdentity::Kind::app: return std::nullopt;
    case AppIdentity::Kind::system:
        return "Processes that are part of Linux. They start and stop on their own as needed; most can't be quit, "
               "and don't need to be. Expand any process below to see what it does.";
    case AppIdentity::Kind::tool:
        // A container is also of kind tool, so it is tested before the glossary; otherwise a
        // container that happens to be named like a known program would get that program's
        // explanation.
        if (app.identity.isContainer())
            return "The processes running in a container, whoever runs them there. They count as one row, named "
                   "after the container.";
        if (auto known = Glossary::processExplanation(app.identity.name))
            return std::string(*known);
        return "A program started outside an app: a database, a server, a script or a command you ran. It counts "
               "as its own row because no app owns it.";
    }
    // Reached only by a value outside the named kinds, as are the empty returns after the other
    // switches here.
    return std::nullopt;
}

const std::vector<Metric>& figureOrder()
{
    // Built at the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<Metric> order { Metric::cpu, Metric::memory, Metric::battery, Metric::disk,
        Metric::network, Metric::gpu };
    return order;
}

std::string figureTitle(Metric metric)
{
    switch (metric) {
    case Metric::cpu: return "CPU";
    case Metric::memory: return "Memory";
    case Metric::battery: return "Power";
    case Metric::disk: return "Disk";
    case Metric::network: return "Network";
    case Metric::gpu: return "GPU";
    }
    return {};
}

std::string figureSymbol(Metric metric)
{
    switch (metric) {
    case Metric::cpu: return "cpu";
    case Metric::memory: return "memorychip";
    case Metric::battery: return "bolt";
    case Metric::disk: return "internaldrive";
    case Metric::network: return "network";
    case Metric::gpu: return "cube";
    }
    return {};
}

// The share as a fraction of 1, for the bar: an app using 2 cores of 8 gives 0.25. The lower bound
// of 1 on both divisors prevents a division by zero while the snapshot has no core count or memory
// size. Nothing is clamped here.
std::optional<double> figureFraction(Metric metric, const AppUsage& app, const Snapshot& snapshot)
{
    switch (metric) {
    case Metric::cpu: return app.cpu / double(std::max<int64_t>(snapshot.cpu.logicalCores, 1));
    case Metric::memory: return double(app.memory) / double(std::max<uint64_t>(snapshot.memory.total, 1));
    case Metric::gpu: return app.gpu;
    default: return std::nullopt;
    }
}

// Takes cores in use, not percent. With 2 cores busy on a machine of 8, the per-core scale gives
// 200 and the other gives 200 / 8 = 25.
std::string cpuShareText(double cores, const Snapshot& snapshot, const Preferences& preferences)
{
    double share = cores * 100;
    if (preferences.cpuScale() != CPUScale::perCore)
        share /= double(std::max<int64_t>(snapshot.cpu.logicalCores, 1));
    return percentText(share);
}

// The unit of the value depends on the metric: cores for the processor, bytes for memory, a
// fraction of 1 for graphics. Only the network rate follows the choice of bits; the disk passes
// false whatever that setting is.
std::string valueText(Metric metric, double value, const Snapshot& snapshot, const Preferences& preferences)
{
    switch (metric) {
    case Metric::cpu: return cpuShareText(value, snapshot, preferences);
    case Metric::memory: return bytesText(value, false);
    case Metric::disk: return joined(formatRate(value, false));
    case Metric::network: return joined(formatRate(value, preferences.networkUnit() == NetworkUnit::bits));
    case Metric::gpu: return percentText(value * 100);
    case Metric::battery: return appPowerText(value, false, snapshot.apps);
    }
    return {};
}

std::string rangeLabel(HistoryRange range)
{
    switch (range) {
    case HistoryRange::live: return "Now";
    case HistoryRange::hour1: return "1 h";
    case HistoryRange::hours12: return "12 h";
    case HistoryRange::hours24: return "24 h";
    case HistoryRange::days7: return "7 d";
    case HistoryRange::days30: return "30 d";
    }
    return {};
}

// Expects the values in time order, since the memory change is the last minus the first. For 100,
// 300 and 200 MB the average is 200, the peak 300 and the change +100. An empty list gives an
// average and peak of 0 and no change.
std::vector<std::pair<std::string, std::string>> statistics(
    Metric metric, const std::vector<double>& values, const Snapshot& snapshot, const Preferences& preferences)
{
    double sum = 0;
    double peak = values.empty() ? 0 : values.front();
    for (double value : values) {
        sum += value;
        peak = std::max(peak, value);
    }
    const double average = values.empty() ? 0 : sum / double(values.size());
    std::vector<std::pair<std::string, std::string>> figures { { "Average", valueText(metric, average, snapshot, preferences) },
        { "Peak", valueText(metric, peak, snapshot, preferences) } };
    if (metric == Metric::memory && !values.empty()) {
        const double change = values.back() - values.front();
        // The sign is written by hand and the size taken without one, so a fall gets a true minus
        // sign instead of a hyphen. No change at all counts as "+".
        figures.emplace_back("Change", (values.front() <= values.back() ? "+" : "\u2212") + bytesText(std::abs(change), false));
    }
    return figures;
}

// The order of the tests matters: enough points silence the note even while loading, and the live
// range says it is collecting whatever the loading flag is. A single point still gets a note,
// because it makes no line.
std::optional<std::string> chartNote(HistoryRange range, bool loading, std::size_t points)
{
    if (points >= 2)
        return std::nullopt;
    if (range == HistoryRange::live)
        return "Collecting\u2026";
    if (loading)
        return "Loading\u2026";
    return "No history for this range yet. Apps are recorded every 15 minutes.";
}

std::string copyHelp(bool hasPath, bool running)
{
    std::vector<std::string> parts;
    if (hasPath)
        parts.emplace_back("the path");
    if (running)
        parts.emplace_back("the process IDs");
    if (parts.empty())
        return "Copy a summary";
    std::string text = "Copy ";
    // Commas go between the parts and "or" before the summary: "Copy the path, the process IDs or
    // a summary" with both, "Copy the path or a summary" with the path alone.
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i ? ", " : "") + parts[i];
    return text + " or a summary";
}

std::string processIDsDetail(const std::vector<int32_t>& pids)
{
    std::string text;
    for (std::size_t i = 0; i < pids.size() && i < 6; ++i)
        text += (i ? " " : "") + std::to_string(pids[i]);
    // Goes with the limit of 6 in the loop above: six ids are listed in full, a seventh turns into
    // the ellipsis. Change both together.
    if (pids.size() >= 7)
        text += " \u2026";
    return text;
}

std::string processIDsToast(std::size_t count)
{
    return count == 1 ? "Process ID copied" : std::to_string(count) + " process IDs copied";
}

std::string exportHelp(HistoryRange range)
{
    std::string words = range == HistoryRange::live ? "the last few minutes" : std::string(historyRangeTitle(range));
    // The range's title is lowered to fit inside the sentence. The lambda takes unsigned char
    // because std::tolower() is undefined for negative values, which a plain char can have.
    if (range != HistoryRange::live)
        std::transform(words.begin(), words.end(), words.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return "Save every figure for " + words + " as a spreadsheet file";
}

std::vector<ProcessUsage> byMemory(const std::vector<ProcessUsage>& processes)
{
    std::vector<ProcessUsage> sorted = processes;
    // The strict comparison is what a sort requires, and with the stable sort it leaves processes
    // of equal memory in their given order, so rows do not swap places without cause.
    std::stable_sort(sorted.begin(), sorted.end(), [](const ProcessUsage& a, const ProcessUsage& b) { return a.memory > b.memory; });
    return sorted;
}

// The set both sorts and drops repeats: one process on 8080 and 80 and another on 8080 give 80,
// 8080. A process without an entry in the map adds nothing, and the order of the processes has no
// effect.
std::vector<int64_t> allPorts(const std::vector<ProcessUsage>& sorted, const std::map<int32_t, std::vector<int64_t>>& ports)
{
    std::set<int64_t> all;
    for (const ProcessUsage& process : sorted)
        if (auto found = ports.find(process.pid); found != ports.end())
            all.insert(found->second.begin(), found->second.end());
    return { all.begin(), all.end() };
}

std::string processCountTitle(std::size_t count)
{
    return countText(int64_t(count), "Process", "Processes");
}

std::string watchText(bool watching)
{
    return watching ? "Watching. You'll get a notification when its CPU stays under 3% for a minute, or it quits."
                    : "For long exports, builds or computations: a notification once it goes quiet.";
}

// `on` means alerts are on, so the id leaves the muted list. The list is a copy, and the caller
// has to store the result: from a, b, switching b on gives a, and switching c off gives a, b, c.
std::vector<std::string> mutedAfter(std::vector<std::string> muted, const std::string& appID, bool on)
{
    if (on)
        muted.erase(std::remove(muted.begin(), muted.end(), appID), muted.end());
    else
        muted.push_back(appID);
    return muted;
}

} // namespace tarnel::InspectorTexts
