/*
 * Turns a snapshot into what an overview tile shows: a figure with its unit, a note and a gauge or
 * graph. offeredTiles() first narrows the stored choice to panes that are available.
 * panelTileContent() then fills one tile in the branch for its pane, with a shared lambda for the
 * sparkline, and a last step blanks the readings while there is no data. Drawing is left to the
 * widget that holds the result.
 */
#include "base/Signal.h"
#include "ui/panel/PanelTileContent.h"

#include "model/Format.h"
#include "model/PowerNow.h"
#include "model/Preferences.h"
#include "model/Snapshot.h"
#include "sampling/BatteryOutlook.h"
#include "ui/kit/FillGauge.h"
#include "ui/kit/Palette.h"

#include <algorithm>
#include <cmath>
#include <locale>

namespace tarnel {

namespace {

// Negative fractions become 0, but there is no upper limit here: 1.2 gives 120. A caller that must
// stop at 100 caps the value first.
std::string wholePercent(double fraction)
{
    return fixedText(std::max(fraction * 100, 0.0), 0);
}

// The highest fan speed, truncated and grouped; "–" when it is not a number a fan can turn at.
std::string fanText(double rpm)
{
    // These tests must precede the cast, since converting NaN, infinity or an out-of-range double
    // to an integer is undefined in C++.
    if (!std::isfinite(rpm) || rpm < 0 || rpm > 1e9)
        return "\u2013 rpm";
    return countText(static_cast<int64_t>(rpm), "rpm", "rpm");
}

} // namespace

// The title is set where the tile's name differs from its pane's, as for temperature, or for power
// on a machine without a battery.
std::string PanelTileContent::name() const
{
    return title ? *title : std::string(paneTitle(pane));
}

// Keeps the stored order, and a pane stored twice comes out twice. The stored list itself is
// untouched, so a pane that is offered again later returns to its place.
std::vector<Pane> offeredTiles(const std::vector<Pane>& stored, const std::vector<Pane>& offered)
{
    std::vector<Pane> tiles;
    for (Pane pane : stored)
        if (pane != Pane::overview && std::find(offered.begin(), offered.end(), pane) != offered.end())
            tiles.push_back(pane);
    return tiles;
}

std::optional<PanelTileContent> panelTileContent(Pane pane, const PanelTileInputs& inputs)
{
    if (pane == Pane::overview)
        return std::nullopt;
    const Snapshot& s = inputs.snapshot;
    PanelTileContent tile;
    tile.pane = pane;
    auto sparkline = [&](LiveKey key, const DynamicColor& color, std::optional<double> maximum) {
        // Without a series source the graph is still a sparkline, just with no points.
        std::vector<double> values = inputs.series ? inputs.series(key) : std::vector<double> {};
        // Keeps the last 40 values: of 60, the first 20 are erased.
        if (values.size() > 40)
            values.erase(values.begin(), values.end() - 40);
        tile.graph = PanelTileContent::Graph::sparkline;
        tile.sparkline = std::move(values);
        tile.graphColor = color;
        tile.sparklineMax = maximum;
    };
    const bool bits = inputs.preferences.networkUnit() == NetworkUnit::bits;

    switch (pane) {
    case Pane::overview:
        return std::nullopt;
    case Pane::cpu: {
        // The two shares can add up to slightly more than the whole: 0.70 and 0.35 make 1.05,
        // which is capped to 1. The gauge receives the two shares uncapped.
        const double busy = std::min(s.cpu.user + s.cpu.system, 1.0);
        tile.value = wholePercent(busy);
        tile.unit = "%";
        tile.note = "load " + fixedText(s.cpu.load1, 2);
        tile.gauge = cpuGaugeParts(s.cpu.user, s.cpu.system);
        sparkline(LiveKey::cpu, Palette::cpu(), 1.0);
        break;
    }
    case Pane::memory: {
        // Each part is converted before the addition, so the sum can't overflow an integer type.
        const double used = double(s.memory.app) + double(s.memory.wired) + double(s.memory.compressed);
        const NumberAndUnit text = formatBytes(used, false);
        tile.value = text.number;
        tile.unit = text.unit;
        // The note shows the total only under normal pressure; otherwise the warning takes its
        // place, in its own colour.
        switch (s.memory.pressure) {
        case MemoryPressure::normal: {
            const NumberAndUnit total = formatBytes(double(s.memory.total), false);
            tile.note = "of " + total.number + " " + total.unit;
            break;
        }
        case MemoryPressure::warning:
            tile.note = "Elevated";
            tile.noteColor = Palette::disk();
            break;
        case MemoryPressure::critical:
            tile.note = "Critical";
            tile.noteColor = Palette::hot();
            break;
        }
        // The lower limit of 1 prevents a division by zero when the total is unknown. With 4, 2
        // and 2 GB in use of 16, the parts are 0.25, 0.125 and 0.125, and the remaining half shows
        // the track's colour.
        const double t = std::max(double(s.memory.total), 1.0);
        tile.gauge = std::vector<std::pair<double, DynamicColor>> {
            { double(s.memory.app) / t, Palette::memoryApp() },
            { double(s.memory.wired) / t, Palette::memoryWired() },
            { double(s.memory.compressed) / t, Palette::memoryCompressed() },
        };
        tile.gaugeTrack = Palette::memoryFree();
        sparkline(LiveKey::memory, Palette::memory(), double(s.memory.total));
        break;
    }
    case Pane::disk: {
        const auto root = s.disk.rootVolume();
        const NumberAndUnit text = formatBytes(root ? double(root->available) : 0.0, true);
        tile.value = text.number;
        tile.unit = text.unit;
        tile.note = "free";
        double used = 0;
        // With no root volume, or one whose total is zero, the fraction stays 0 and nothing is
        // divided.
        if (root && root->total > 0)
            used = std::max(double(root->total - root->available) / double(root->total), 0.0);
        tile.graph = PanelTileContent::Graph::gaugeBlock;
        tile.blockFraction = used;
        // The colour changes above 0.95, not at it: 480 used of 500 is 0.96 and shows hot.
        tile.graphColor = used > 0.95 ? Palette::hot() : Palette::disk();
        tile.blockCaption = fractionPercentText(used) + " full";
        break;
    }
    case Pane::network: {
        const NumberAndUnit down = formatRate(s.network.inRate, bits);
        const NumberAndUnit up = formatRate(s.network.outRate, bits);
        tile.value = down.number;
        tile.unit = down.unit;
        tile.note = "\u2191 " + up.number + " " + up.unit;
        // Each level is optional and is tested before the next one is read. A latency of 4.2 ms
        // keeps its decimal, while 23 ms is shown whole.
        if (s.quality && s.quality->internet && s.quality->internet->latency) {
            const double ms = *s.quality->internet->latency;
            tile.note += " \u00b7 " + fixedText(ms, ms < 10 ? 1 : 0) + " ms";
        }
        // A rate has no natural ceiling, so no maximum is given, unlike the percentages, which end
        // at 1.
        sparkline(LiveKey::netIn, Palette::network(), std::nullopt);
        break;
    }
    case Pane::gpu: {
        tile.unit = "%";
        // A missing reading gives a dash and no gauge, which keeps it distinct from a real 0%. The
        // sparkline is set either way.
        if (const auto use = s.gpu.utilization) {
            tile.value = wholePercent(*use);
            tile.gauge = std::vector<std::pair<double, DynamicColor>> {
                { *use, *use >= 0.9 ? Palette::hot() : Palette::gpu() }
            };
        } else {
            tile.value = "\u2014";
        }
        sparkline(LiveKey::gpu, Palette::gpu(), 1.0);
        break;
    }
    case Pane::thermals: {
        tile.title = "Temperature";
        if (const auto c = s.sensors.cpuTemperature) {
            const bool fahrenheit = inputs.preferences.temperatureUnit() == TemperatureUnit::fahrenheit;
            // Only the text is converted, so 70 degrees Celsius reads 158 in Fahrenheit. The
            // colour limits and the gauge below stay in Celsius and don't depend on the
            // preference.
            tile.value = fixedText(fahrenheit ? *c * 9 / 5 + 32 : *c, 0) + "\u00b0";
            const auto color = *c < 70 ? Palette::battery() : *c < 88 ? Palette::disk() : Palette::hot();
            // The gauge runs from 20 to 105 degrees: 62.5 gives 42.5 / 85 = 0.5. Anything near or
            // below 20 is held at 0.02, so a sliver stays visible.
            tile.gauge = std::vector<std::pair<double, DynamicColor>> { { std::clamp((*c - 20) / 85, 0.02, 1.0), color } };
        } else {
            tile.value = "\u2014";
        }
        // Fan readings take precedence, and the thermal state is used only when no fan is listed.
        // The fastest fan counts, and below 1 rpm the fans are reported as off.
        if (!s.sensors.fans.empty()) {
            double highest = 0;
            for (const FanInfo& fan : s.sensors.fans)
                highest = std::max(highest, fan.rpm);
            tile.note = highest >= 1 ? fanText(highest) : "Fans off";
        } else if (s.thermal) {
            switch (*s.thermal) {
            case ThermalState::nominal: tile.note = "Normal"; break;
            case ThermalState::fair: tile.note = "Warm"; break;
            case ThermalState::serious: tile.note = "Hot, slowing down"; break;
            case ThermalState::critical: tile.note = "Very hot, slowing down"; break;
            }
        }
        std::vector<double> points = inputs.series ? inputs.series(LiveKey::temperature) : std::vector<double> {};
        double highest = 0;
        // Looks at the same last 40 points that the sparkline keeps, so an older peak that is no
        // longer drawn can't stretch the scale.
        for (std::size_t i = points.size() > 40 ? points.size() - 40 : 0; i < points.size(); ++i)
            highest = std::max(highest, points[i]);
        // Leaves 5% above the peak but never ends below 100: a peak of 98 gives 102.9, while one
        // of 80 leaves the scale at 100.
        sparkline(LiveKey::temperature, Palette::thermal(), std::max(highest * 1.05, 100.0));
        break;
    }
    case Pane::battery: {
        if (s.battery.present) {
            const double percent = s.battery.percent;
            tile.value = fixedText(std::max(percent, 0.0), 0);
            tile.unit = "%";
            const BatteryOutlook outlook = BatteryOutlook::make(s, inputs.livePower, inputs.usualBattery);
            tile.note = outlook.timeLeftText();
            tile.graph = PanelTileContent::Graph::gaugeBlock;
            tile.blockFraction = percent / 100;
            // The limits are inclusive and tested from the lowest up: 10 shows hot, 11 to 20 the
            // middle colour, and anything above 20 the normal one.
            tile.graphColor = percent <= 10 ? Palette::hot() : percent <= 20 ? Palette::disk() : Palette::battery();
            switch (outlook.phase) {
            case BatteryPhase::onBattery: tile.blockCaption = "On battery"; break;
            case BatteryPhase::charging: tile.blockCaption = "Charging"; break;
            case BatteryPhase::charged: tile.blockCaption = "Fully charged"; break;
            case BatteryPhase::held: tile.blockCaption = "On hold"; break;
            case BatteryPhase::paused: tile.blockCaption = "Charging paused"; break;
            case BatteryPhase::draining:
            case BatteryPhase::notCharging: tile.blockCaption = "Not charging"; break;
            }
        } else {
            // Without a battery the same pane shows the machine's power draw, with a dash when it
            // can't be told.
            tile.title = "Power";
            const auto watts = desktopPowerNow(s).whole;
            tile.value = watts ? fixedText(*watts, 1) : "\u2014";
            tile.unit = "W";
            sparkline(LiveKey::power, Palette::battery(), std::nullopt);
        }
        break;
    }
    case Pane::projects: {
        int64_t running = 0, idle = 0, ports = 0;
        for (const Project& project : s.projects) {
            // Only a project with at least one port counts as running. The others are skipped
            // before the idle count and the chips, so they appear in neither.
            const auto projectPorts = project.ports();
            if (projectPorts.empty())
                continue;
            ++running;
            idle += project.isIdleServer ? 1 : 0;
            ports += int64_t(projectPorts.size());
            // The chips name the first three running projects in snapshot order; the figure still
            // counts all of them.
            if (tile.chips.size() < 3)
                tile.chips.push_back(project.name);
        }
        tile.value = std::to_string(running);
        tile.unit = "running";
        // Idle servers win over ports: three running projects with one idle show "1 idle", and the
        // port count is left out.
        if (idle > 0) {
            tile.note = std::to_string(idle) + " idle";
            tile.noteColor = Palette::fair();
        } else if (ports > 0) {
            tile.note = countText(ports, "port");
        }
        tile.graph = PanelTileContent::Graph::projectChips;
        break;
    }
    case Pane::containers:
        tile.value = std::to_string(s.containers.containers.size());
        tile.unit = "containers";
        tile.note = "Docker";
        break;
    case Pane::sound:
        // The number of apps comes with the inputs, not from the snapshot.
        tile.value = std::to_string(inputs.audioApps);
        tile.unit = "apps";
        tile.note = "Sound";
        break;
    }
    // Runs after the switch so that it overrides whatever a branch filled in. The title and the
    // kind of graph are kept, so the tile has its usual shape before data arrives.
    if (!inputs.hasData) {
        // Before the first sample every figure is absent: "0 bytes free" or "0% full" would be
        // a reading nobody took.
        tile.value = "\u2014";
        tile.note.clear();
        tile.noteColor.reset();
        tile.gauge.reset();
        tile.blockFraction = 0;
        tile.blockCaption.clear();
        tile.chips.clear();
        // The percent sign holds for whatever figure follows. Units such as those of sizes and
        // rates depend on the reading, so they go with it.
        if (tile.unit != "%")
            tile.unit.clear();
    }
    return tile;
}

} // namespace tarnel
