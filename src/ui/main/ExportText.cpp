/*
 * Turns one snapshot of the model into text that leaves the program: two CSV tables, one of apps
 * and one of processes, and a plain summary for the clipboard. The CSV builders need the snapshot
 * alone and hand their cells to appendRow. The summary also needs settings, names and the clock,
 * which summaryInputs gathers first, so that the longer summaryText overload works from its
 * arguments and can run without a model. That overload collects lines in a vector, lets
 * appendTopApps add its ranked blocks, and joins the lines at the end. Figures that were not
 * measured become empty fields in CSV and mostly dashes or left-out lines in the summary.
 */
#include "app/AppModel.h"
#include "ui/main/ExportText.h"

#include "model/Format.h"
#include "model/PowerNow.h"
#include "model/Preferences.h"
#include "platform/OsRelease.h"
#include "readers/MachineModel.h"
#include "sampling/AppHistoryCsv.h"
#include "ui/kit/DateTexts.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnel {

namespace {

// wholeNumberText returns this text and percentFigure compares against it, so both have to use the
// same constant.
constexpr const char* Dash = "\u2014";

// Every row ends in a line feed, the last one too.
void appendRow(std::string& text, const std::vector<std::string>& fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Fields are joined as they come, with no quoting here. Text that may hold a comma or a
        // quote has to go through csvField before it reaches this function.
        if (i > 0)
            line += ',';
        line += fields[i];
    }
    text += line;
    text += '\n';
}

std::string kindWord(AppIdentity::Kind kind)
{
    switch (kind) {
    case AppIdentity::Kind::app:
        return "app";
    case AppIdentity::Kind::system:
        return "Linux";
    case AppIdentity::Kind::tool:
        return "tool";
    }
    // Reached only by a value outside the enumeration; without a default case the compiler can
    // still warn about a new kind.
    return "tool";
}

// A ranking value that sorts: a figure that is not a number ranks last.
double rankable(double value)
{
    // A NaN compares false with everything, which breaks the strict ordering std::stable_sort
    // requires. Minus infinity equals itself and is less than any finite figure, so such apps end
    // up last and keep their order.
    return std::isnan(value) ? -std::numeric_limits<double>::infinity() : value;
}

double rankingValue(const AppUsage& app, Metric metric)
{
    // Disk and network rank by both directions together: an app reading 3 MB/s and writing 1 MB/s
    // ranks as 4 MB/s. Any figure may come out as NaN here; the sort in appendTopApps passes it
    // through rankable.
    switch (metric) {
    case Metric::cpu:
        return app.cpu;
    case Metric::memory:
        return static_cast<double>(app.memory);
    case Metric::disk:
        return app.diskRead + app.diskWrite;
    case Metric::network:
        return app.netIn + app.netOut;
    case Metric::gpu:
        return app.gpu;
    case Metric::battery:
        return app.power;
    }
    return 0;
}

std::string bytes(double value)
{
    return bytesText(value, false);
}

std::string diskBytes(double value)
{
    // Volume sizes go through here and memory sizes through bytes(); the flag given to bytesText
    // is the whole difference.
    return bytesText(value, true);
}

std::string rate(double value)
{
    const NumberAndUnit parts = formatRate(value, false);
    return parts.number + " " + parts.unit;
}

std::string thermalWord(const std::optional<ThermalState>& state)
{
    // A machine without a thermal state source is not known to be normal.
    if (!state)
        return "\u2014";
    // The nominal state breaks out to the last return, so a value outside the enumeration reads as
    // normal too. Only a missing state gives the dash.
    switch (*state) {
    case ThermalState::fair:
        return "warm";
    case ThermalState::serious:
        return "hot, slowing down";
    case ThermalState::critical:
        return "very hot, slowing down";
    case ThermalState::nominal:
        break;
    }
    return "normal";
}

std::string pressureWord(MemoryPressure pressure)
{
    switch (pressure) {
    case MemoryPressure::warning:
        return "elevated";
    case MemoryPressure::critical:
        return "critical";
    case MemoryPressure::normal:
        break;
    }
    return "normal";
}

// A share of 0…1 as a whole percent, raised to 0 when negative.
std::string percentOf(double fraction)
{
    return fixedText(std::max(fraction, 0.0) * 100, 0);
}

// The whole part of a percentage and "%", or a dash alone for a figure that is not a number.
std::string percentFigure(double percent)
{
    // The figure is already in percent, unlike the shares percentOf takes, and is truncated: 79.6
    // gives "79%". The comparison keeps a "%" from being put after the dash.
    const std::string whole = wholeNumberText(percent);
    return whole == Dash ? whole : whole + "%";
}

} // namespace

std::string csvNumber(int decimals, double value)
{
    // Infinities give the empty field too, so a spreadsheet column holds numbers or nothing.
    return std::isfinite(value) ? fixedText(value, decimals) : std::string();
}

void sortAppsByMemory(std::vector<AppUsage>& apps)
{
    // Works in place on the caller's vector. The comparison must stay strict: with >= two equal
    // apps would each come before the other, which the sort does not allow.
    std::stable_sort(apps.begin(), apps.end(), [](const AppUsage& a, const AppUsage& b) { return a.memory > b.memory; });
}

std::string appsCSV(const Snapshot& snapshot)
{
    // A copy, because the sort reorders its argument and the snapshot is const.
    std::vector<AppUsage> apps = snapshot.apps;
    sortAppsByMemory(apps);
    std::string text = AppsCsvHeader;
    text += '\n';
    // What the sample did not measure is an empty field, as the window shows it as a dash.
    const bool powerMeasured = appPowerMeasured(snapshot.apps);
    // Decided once for the whole snapshot, not per app, so without per-app figures the column is
    // empty in every row, while a measured zero still shows as 0.0.
    const bool gpuMeasured = snapshot.gpu.perAppAvailable;
    for (const AppUsage& app : apps) {
        // The order must match AppsCsvHeader, thirteen fields in both; a column added to one has
        // to be added to the other at the same place. Shares become percentages and rates go from
        // bytes to kB: a cpu of 1.5 is written as 150.0, more than one core's worth, and a
        // diskRead of 2500 as 2.5.
        appendRow(text, {
            csvField(app.identity.name),
            kindWord(app.identity.kind),
            std::to_string(app.processes.size()),
            csvNumber(1, app.cpu * 100),
            csvNumber(1, static_cast<double>(app.memory) / BytesPerMB),
            powerMeasured ? csvNumber(3, app.power) : std::string(),
            csvNumber(1, app.diskRead / 1000),
            csvNumber(1, app.diskWrite / 1000),
            csvNumber(1, app.netIn / 1000),
            csvNumber(1, app.netOut / 1000),
            gpuMeasured ? csvNumber(1, app.gpu * 100) : std::string(),
            csvField(app.identity.bundleID.value_or("")),
            csvField(app.identity.bundlePath.value_or("")),
        });
    }
    return text;
}

std::string processesCSV(const Snapshot& snapshot)
{
    std::string text = ProcessesCsvHeader;
    text += '\n';
    // Pointers into the snapshot, so that sorting moves no process records. They hold as long as
    // the snapshot does, and the vector is emptied and reused for each app.
    std::vector<const ProcessUsage*> processes;
    const bool powerMeasured = appPowerMeasured(snapshot.apps);
    const bool gpuMeasured = snapshot.gpu.perAppAvailable;
    for (const AppUsage& app : snapshot.apps) {
        processes.clear();
        for (const ProcessUsage& process : app.processes)
            processes.push_back(&process);
        std::stable_sort(processes.begin(), processes.end(),
            [](const ProcessUsage* a, const ProcessUsage* b) { return a->memory > b->memory; });
        // Quoted once here, since the same name is repeated in each of the app's rows.
        const std::string appName = csvField(app.identity.name);
        for (const ProcessUsage* process : processes) {
            std::string ports;
            // A process without an entry leaves the field empty. Several ports are parted by
            // spaces, not commas, so they stay one field without quoting: 3000 and 5173 give "3000
            // 5173".
            if (auto found = snapshot.ports.find(process->pid); found != snapshot.ports.end()) {
                for (int64_t port : found->second) {
                    if (!ports.empty())
                        ports += ' ';
                    ports += std::to_string(port);
                }
            }
            // Fifteen fields in the order of ProcessesCsvHeader; both have to change together. The
            // units are those of appsCSV.
            appendRow(text, {
                std::to_string(process->pid),
                csvField(process->name),
                appName,
                std::to_string(process->uid),
                csvNumber(1, process->cpu * 100),
                csvNumber(1, static_cast<double>(process->memory) / BytesPerMB),
                powerMeasured ? csvNumber(3, process->power) : std::string(),
                csvNumber(1, process->diskRead / 1000),
                csvNumber(1, process->diskWrite / 1000),
                csvNumber(1, process->netIn / 1000),
                csvNumber(1, process->netOut / 1000),
                gpuMeasured ? csvNumber(1, process->gpu * 100) : std::string(),
                ports,
                process->limited ? "procfs (limited)" : "procfs",
                csvField(process->path),
            });
        }
    }
    return text;
}

std::string wholeNumberText(double value)
{
    // Outside int64's range (or not a number) a conversion would be undefined.
    if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18)
        return Dash;
    // The limits above lie just inside int64's range of about 9.22e18, so this cast is defined for
    // whatever gets here. 99.9 gives "99" and -0.5 gives "0".
    return std::to_string(static_cast<int64_t>(std::trunc(value)));
}

std::string localDateTimeText(Date date)
{
    // Qt counts whole milliseconds. Rounding keeps the nearest one, where a bare cast would cut
    // 1234.6 down to 1234.
    return abbreviatedDateTimeText(
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(secondsSince1970(date) * 1000))))
        .toStdString();
}

const std::string& machineName()
{
    // Initialised at the first call and kept until the program ends, so the returned reference
    // stays valid for callers.
    static const std::string name = machineModelName();
    return name;
}

SummaryInputs summaryInputs(AppModel& model, Preferences& preferences)
{
    // Read at the first summary and reused, while the other values, except the machine's name, are
    // taken anew on each call.
    static const std::string system = operatingSystemText();
    SummaryInputs inputs;
    inputs.healthIssues = model.healthIssues();
    inputs.insights = model.insights();
    inputs.temperatureUnit = preferences.temperatureUnit();
    inputs.machineName = machineName();
    inputs.systemName = system;
    inputs.now = currentDate();
    inputs.dateTimeText = localDateTimeText;
    return inputs;
}

std::string summaryText(AppModel& model, Preferences& preferences)
{
    return summaryText(model.snapshot(), summaryInputs(model, preferences));
}

void appendTopApps(const std::string& title, Metric metric, const std::function<std::string(const AppUsage&)>& value,
    const Snapshot& snapshot, std::vector<std::string>& lines)
{
    // Sorting pointers leaves the snapshot's own order untouched, so each block starts from the
    // same order and ties come out alike in all of them.
    std::vector<const AppUsage*> apps;
    apps.reserve(snapshot.apps.size());
    for (const AppUsage& app : snapshot.apps)
        apps.push_back(&app);
    std::stable_sort(apps.begin(), apps.end(), [metric](const AppUsage* a, const AppUsage* b) {
        return rankable(rankingValue(*a, metric)) > rankable(rankingValue(*b, metric));
    });
    lines.emplace_back();
    lines.push_back(title);
    // With no apps the block is still its empty line and title. The figure and the name are parted
    // by a tab, and the count in brackets is of the app's processes.
    for (std::size_t i = 0; i < apps.size() && i < 8; ++i) {
        const AppUsage& app = *apps[i];
        lines.push_back("  " + value(app) + "\t" + app.identity.name + " ("
            + countText(static_cast<int64_t>(app.processes.size()), "process", "processes") + ")");
    }
}

std::string summaryText(const Snapshot& snapshot, const SummaryInputs& inputs)
{
    // Inputs filled by hand may leave the function empty, and calling an empty std::function
    // throws, so the locale's own format stands in.
    const auto dateTime = inputs.dateTimeText ? inputs.dateTimeText : localDateTimeText;
    std::vector<std::string> lines;
    const CPUStats& cpu = snapshot.cpu;
    lines.push_back("Tarnel summary \u2014 " + inputs.machineName + ", " + cpu.chip + ", " + inputs.systemName);
    // A default boot date means it is not known and counts as no uptime. A boot date later than
    // now, as after the clock was set back, gives a negative span that the next line raises to 0.
    const double up = cpu.bootDate == Date {} ? 0 : secondsSince1970(inputs.now) - secondsSince1970(cpu.bootDate);
    lines.push_back(dateTime(inputs.now) + " \u00b7 up " + compactDurationText(std::max(up, 0.0)));
    lines.emplace_back();
    for (const HealthStatus& issue : inputs.healthIssues)
        lines.push_back("Status: " + issue.title + ". " + issue.detail);
    lines.emplace_back();

    // Samples can add up to more than the whole: user 0.7 and system 0.4 show as 100%, not 110%,
    // though the two parts are printed as they are. A NaN passes through clamp, because both its
    // comparisons are false, and is turned into 0 below.
    const double busy = std::clamp(cpu.user + cpu.system, 0.0, 1.0);
    lines.push_back("CPU: " + percentOf(std::isnan(busy) ? 0 : busy) + "% (user " + percentOf(cpu.user) + "%, system "
        + percentOf(cpu.system) + "%), load " + fixedText(cpu.load1, 2) + ", " + std::to_string(cpu.logicalCores)
        + " cores, thermal " + thermalWord(snapshot.thermal));

    const MemoryStats& memory = snapshot.memory;
    // Each part is converted before adding, so the sum cannot overflow an integer. Cached memory
    // is not counted as used and is listed separately.
    const double used = static_cast<double>(memory.app) + static_cast<double>(memory.wired)
        + static_cast<double>(memory.compressed);
    lines.push_back("Memory: " + bytes(used) + " of " + bytes(static_cast<double>(memory.total)) + " in use (app "
        + bytes(static_cast<double>(memory.app)) + ", wired " + bytes(static_cast<double>(memory.wired))
        + ", compressed " + bytes(static_cast<double>(memory.compressed)) + "), cached "
        + bytes(static_cast<double>(memory.cached)) + ", swap " + bytes(static_cast<double>(memory.swapUsed))
        + ", pressure " + pressureWord(memory.pressure) + " (" + percentFigure(memory.pressurePercent) + ")");

    // One line per volume, none without volumes. Negative sizes are shown as 0.
    for (const VolumeInfo& volume : snapshot.disk.volumes)
        lines.push_back("Disk: " + volume.name + " " + diskBytes(static_cast<double>(std::max<int64_t>(volume.available, 0)))
            + " free of " + diskBytes(static_cast<double>(std::max<int64_t>(volume.total, 0))));
    lines.push_back("Disk activity: reading " + rate(snapshot.disk.readRate) + ", writing " + rate(snapshot.disk.writeRate));
    lines.push_back("Network: " + snapshot.network.interfaceName + ", down " + rate(snapshot.network.inRate) + ", up "
        + rate(snapshot.network.outRate));

    const GPUStats& gpu = snapshot.gpu;
    // A missing figure and a non-finite one both give the dash, so "0%" stands for a measured idle
    // GPU. The finite test is needed because percentOf lets a NaN through.
    const std::string utilization = gpu.utilization && std::isfinite(*gpu.utilization)
        ? percentOf(*gpu.utilization) + "%"
        : std::string(Dash);
    const std::string gpuMemory = gpu.memoryInUse ? bytes(static_cast<double>(*gpu.memoryInUse)) : std::string(Dash);
    lines.push_back("GPU: " + gpu.name + " " + utilization + ", memory " + gpuMemory);

    const BatteryStats& battery = snapshot.battery;
    if (battery.present) {
        // Charging is tested first, so "on power adapter" means plugged in without charging.
        const std::string state = battery.isCharging ? "charging" : battery.onAC ? "on power adapter" : "on battery";
        const std::string time = battery.minutesRemaining ? minutesText(*battery.minutesRemaining) + " left" : "time unknown";
        const std::string health = battery.health ? percentFigure(*battery.health) : std::string(Dash);
        lines.push_back("Battery: " + percentFigure(battery.percent) + ", " + state + ", " + time + ", health "
            + health + ", " + std::to_string(battery.cycleCount) + " cycles");
    }

    // Collected before the line is built, so that a machine with no readings gets no "Sensors:"
    // line at all.
    std::vector<std::string> sensors;
    if (snapshot.sensors.cpuTemperature)
        sensors.push_back("CPU " + temperatureText(inputs.temperatureUnit, false, *snapshot.sensors.cpuTemperature));
    if (snapshot.sensors.gpuTemperature)
        sensors.push_back("GPU " + temperatureText(inputs.temperatureUnit, false, *snapshot.sensors.gpuTemperature));
    for (const FanInfo& fan : snapshot.sensors.fans) {
        // Below one turn a minute the fan counts as standing still; without this 0.4 would read "0
        // rpm". Fan indexes start at 0 and are shown from 1.
        const std::string speed = fan.rpm < 1 ? "off" : wholeNumberText(fan.rpm) + " rpm";
        sensors.push_back("fan " + std::to_string(fan.index + 1) + " " + speed);
    }
    if (!sensors.empty()) {
        std::string line = "Sensors: ";
        for (std::size_t i = 0; i < sensors.size(); ++i)
            line += (i ? ", " : "") + sensors[i];
        lines.push_back(line);
    }

    // The figure printed by each callback must be the one its metric ranks by in rankingValue, or
    // the list would look unsorted.
    appendTopApps("Top apps by CPU", Metric::cpu, [](const AppUsage& app) { return percentText(app.cpu * 100); },
        snapshot, lines);
    appendTopApps("Top apps by memory", Metric::memory,
        [](const AppUsage& app) { return bytes(static_cast<double>(app.memory)); }, snapshot, lines);
    // Power nobody measured is left out, not listed as zeros.
    if (appPowerMeasured(snapshot.apps))
        appendTopApps("Top apps by power", Metric::battery, [](const AppUsage& app) { return wattsText(app.power); },
            snapshot, lines);

    if (!inputs.insights.empty()) {
        lines.emplace_back();
        lines.push_back("Recent alerts");
        // The first eight in the order given; nothing is sorted here.
        for (std::size_t i = 0; i < inputs.insights.size() && i < 8; ++i) {
            const Insight& insight = inputs.insights[i];
            lines.push_back("  " + dateTime(insight.date) + " \u2014 " + insight.title + ". " + insight.detail);
        }
    }

    // The heading waits for the first project that has ports, so it does not appear above an empty
    // list.
    bool serversHeaded = false;
    for (const Project& project : snapshot.projects) {
        const std::vector<int64_t> ports = project.ports();
        if (ports.empty())
            continue;
        if (!serversHeaded) {
            lines.emplace_back();
            lines.push_back("Dev servers");
            serversHeaded = true;
        }
        std::string portList;
        for (std::size_t i = 0; i < ports.size(); ++i)
            portList += (i ? ", " : "") + std::to_string(ports[i]);
        lines.push_back("  " + project.name + ": ports " + portList + ", " + bytes(static_cast<double>(project.memory())));
    }

    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += '\n';
        // Empty entries in the vector become the blank lines between blocks.
        text += lines[i];
    }
    return text;
}

} // namespace tarnel
