/*
 * Turns app identifiers, metrics, snapshots and updater state into the short texts, symbols and
 * colours of the settings pages. The functions are free-standing and keep no state between calls.
 * Live figures take two routes with different rounding: figureChipValue() cuts percentages down to
 * whole numbers, while panelValueText() rounds them. Update texts are made in two steps:
 * updaterStatus() copies the updater's state into a plain struct, and updateStatusText() puts that
 * struct into words against a time given by the caller.
 */
#include "ui/settings/SettingsTexts.h"

#include "model/Format.h"
#include "model/PowerNow.h"
#include "model/Preferences.h"
#include "model/Snapshot.h"
#include "sampling/SystemJob.h"
#include "updater/Updater.h"
#include "ui/kit/Palette.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnel::settings {

namespace {

// The format must take exactly one double. NaN and infinity print as 0, and output beyond 63
// characters is cut off.
std::string printed(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, std::isfinite(value) ? value : 0.0);
    return text;
}

// Halves away from zero, guarded against values no integer holds.
int64_t rounded(double value)
{
    if (!std::isfinite(value))
        return 0;
    // llround() has no defined result for values outside its integer range, so the clamp comes
    // first. 9e15 lies below 2^53, where a double still holds every whole number exactly.
    return int64_t(std::llround(std::clamp(value, -9e15, 9e15)));
}

// The length test must come first: with a shorter text the unsigned subtraction would wrap around
// and substr() would throw.
bool endsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

} // namespace

// The special forms are tested before any path handling. After them, "tool:", the directories and
// one extension are stripped in that order: "tool:/usr/bin/python3" becomes "python3", and
// "/usr/share/applications/editor.desktop" becomes "editor".
std::string appDisplayName(const std::string& identifier)
{
    if (identifier == "system")
        return "Linux";
    // A job that is not in the known list keeps its whole identifier, prefix included, so it can
    // still be told apart.
    if (identifier.starts_with("job:")) {
        for (const SystemJob& job : SystemJob::known()) {
            if ("job:" + job.id == identifier)
                return job.name + " (Linux)";
        }
        return identifier;
    }
    // The view only points into identifier, which outlives it here; each return makes a string of
    // its own. For a container, substr() takes at most 12 characters after the prefix and accepts
    // a shorter rest.
    std::string_view rest = identifier;
    if (rest.starts_with(AppIdentity::ContainerPrefix))
        return "Container " + std::string(rest.substr(AppIdentity::ContainerPrefix.size(), 12));
    if (rest.starts_with("tool:"))
        rest.remove_prefix(5);
    if (const auto slash = rest.rfind('/'); slash != std::string_view::npos)
        rest.remove_prefix(slash + 1);
    // A desktop entry stands where the original had an application bundle.
    for (std::string_view extension : { std::string_view(".app"), std::string_view(".desktop") }) {
        // Stopping after the first match removes one extension at most: "x.desktop.app" becomes
        // "x.desktop".
        if (endsWith(rest, extension)) {
            rest.remove_suffix(extension.size());
            break;
        }
    }
    return std::string(rest);
}

// The views point at string literals, so callers may keep them. The switch has no default, which
// lets a compiler warn when a new metric has no case; a value outside the enum gives an empty
// view.
std::string_view metricTitle(MenuBarMetric metric)
{
    switch (metric) {
    case MenuBarMetric::cpu: return "CPU";
    case MenuBarMetric::memory: return "Memory";
    case MenuBarMetric::gpu: return "GPU";
    case MenuBarMetric::network: return "Network";
    case MenuBarMetric::temperature: return "CPU Temperature";
    case MenuBarMetric::gpuTemperature: return "GPU Temperature";
    case MenuBarMetric::battery: return "Battery";
    case MenuBarMetric::servers: return "Dev Servers";
    }
    return {};
}

// Only the two temperatures have a shorter form; the others fall through to metricTitle(), so a
// renamed title changes here too.
std::string_view metricShortTitle(MenuBarMetric metric)
{
    switch (metric) {
    case MenuBarMetric::temperature: return "CPU Temp";
    case MenuBarMetric::gpuTemperature: return "GPU Temp";
    default: return metricTitle(metric);
    }
}

std::string_view metricSymbol(MenuBarMetric metric)
{
    switch (metric) {
    case MenuBarMetric::cpu: return "cpu";
    case MenuBarMetric::memory: return "memorychip";
    case MenuBarMetric::gpu: return "cube";
    case MenuBarMetric::network: return "network";
    case MenuBarMetric::temperature:
    case MenuBarMetric::gpuTemperature: return "thermometer.medium";
    case MenuBarMetric::battery: return "battery.75percent";
    case MenuBarMetric::servers: return "circle.grid.3x3.fill";
    }
    return {};
}

// Returns a reference to a Palette colour, not a copy. Both temperatures share one colour, as they
// share one symbol in metricSymbol().
const DynamicColor& metricTint(MenuBarMetric metric)
{
    switch (metric) {
    case MenuBarMetric::cpu: return Palette::cpu();
    case MenuBarMetric::memory: return Palette::memory();
    case MenuBarMetric::gpu: return Palette::gpu();
    case MenuBarMetric::network: return Palette::network();
    case MenuBarMetric::temperature:
    case MenuBarMetric::gpuTemperature: return Palette::thermal();
    case MenuBarMetric::battery: return Palette::battery();
    case MenuBarMetric::servers: return Palette::projects();
    }
    return Palette::accent();
}

// These sentences carry their limits (a minute, 8 MB/s, 15%) as fixed words, so they have to be
// edited by hand if the behaviour they describe changes.
std::string_view metricTrigger(MenuBarMetric metric)
{
    switch (metric) {
    case MenuBarMetric::cpu: return "When the processor stays nearly flat out for a minute";
    case MenuBarMetric::memory: return "When Linux runs short of memory for a minute";
    case MenuBarMetric::gpu: return "When graphics stay close to full for a minute";
    case MenuBarMetric::network: return "During a big download or upload, 8 MB/s or more";
    case MenuBarMetric::temperature:
    case MenuBarMetric::gpuTemperature: return "When the computer is hot enough to slow down";
    case MenuBarMetric::battery: return "When the battery is under 15% and unplugged";
    case MenuBarMetric::servers: return "While any dev server is running, with how many";
    }
    return {};
}

std::string exampleCPUText(CPUScale scale, double cores, int64_t activeProcessors)
{
    if (scale == CPUScale::perCore)
        return std::to_string(rounded(cores * 100)) + "% CPU";
    // A processor count of zero or less is taken as 1, which avoids dividing by zero. The share is
    // then raised to at least 1, so a tiny load does not read as 0%.
    const double count = double(std::max<int64_t>(activeProcessors, 1));
    const int64_t share = std::max<int64_t>(rounded(cores / count * 100), 1);
    return std::to_string(share) + "% of this computer's processing power (" + printed("%.1f", cores) + " cores)";
}

std::string shareText(double fraction)
{
    // The negated test also sends NaN here, since comparisons with NaN are false. 0.005 is the
    // point where rounding first reaches 1%, so no finite fraction shows as "0%". There is no
    // upper limit: 1.2 gives "120%".
    if (!(fraction >= 0.005))
        return "<1%";
    return std::to_string(rounded(fraction * 100)) + "%";
}

// Only these exact pairs get a description; others are spelled out, so 8000 and 9000 give "Ports
// 8000 to 9000.". The limits are neither checked nor swapped.
std::string portRangeCaption(int64_t minimum, int64_t maximum)
{
    if (minimum == 1 && maximum == 49151)
        return "Every port a program can choose for itself. Higher ones are picked by Linux for short-lived "
               "connections.";
    if (minimum == 3000 && maximum == 49151)
        return "Ports 3000 and up, where dev servers usually are. Hides 80, 443 and the like.";
    if (minimum == 1 && maximum == 65535)
        return "Every listening port, including Linux's short-lived ones.";
    return "Ports " + std::to_string(minimum) + " to " + std::to_string(maximum) + ".";
}

// Returns nullopt when there is no reading to show, which lets the caller tell a missing sensor or
// battery from a real 0. A busy share of 0.557 gives "55%" here, while panelValueText() gives
// "56%".
std::optional<std::string> figureChipValue(MenuBarMetric metric, const Snapshot& snapshot,
    const Preferences& preferences)
{
    // Truncated towards zero, as the item itself shows its figures.
    const auto whole = [](double percent) { return std::to_string(int64_t(std::isfinite(percent) ? percent : 0)) + "%"; };
    // Temperatures are rounded, not cut. 45 °C becomes 45 * 9 / 5 + 32 = 113 in Fahrenheit, and
    // the text carries no unit letter.
    const auto degrees = [&](double celsius) {
        if (preferences.temperatureUnit() == TemperatureUnit::fahrenheit)
            celsius = celsius * 9 / 5 + 32;
        return printed("%.0f", celsius) + "°";
    };
    switch (metric) {
    case MenuBarMetric::cpu:
        return whole(std::min(snapshot.cpu.user + snapshot.cpu.system, 1.0) * 100);
    case MenuBarMetric::memory: {
        if (preferences.menuBarMemoryPressure())
            return whole(snapshot.memory.pressurePercent);
        const double used = double(snapshot.memory.app + snapshot.memory.wired + snapshot.memory.compressed);
        // A total of zero would divide by zero, so it reads as 0%.
        return whole(snapshot.memory.total == 0 ? 0 : used / double(snapshot.memory.total) * 100);
    }
    case MenuBarMetric::gpu:
        if (!snapshot.gpu.utilization)
            return std::nullopt;
        return whole(*snapshot.gpu.utilization * 100);
    case MenuBarMetric::network: {
        const bool bits = preferences.networkUnit() == NetworkUnit::bits;
        const auto down = formatRate(snapshot.network.inRate, bits);
        std::string text = "↓ " + down.number + " " + down.unit;
        if (preferences.menuBarUpload()) {
            const auto up = formatRate(snapshot.network.outRate, bits);
            text += " ↑ " + up.number + " " + up.unit;
        }
        return text;
    }
    case MenuBarMetric::temperature:
        if (!snapshot.sensors.cpuTemperature)
            return std::nullopt;
        return degrees(*snapshot.sensors.cpuTemperature);
    case MenuBarMetric::gpuTemperature:
        if (!snapshot.sensors.gpuTemperature)
            return std::nullopt;
        return degrees(*snapshot.sensors.gpuTemperature);
    case MenuBarMetric::battery:
        if (!snapshot.battery.present)
            return std::nullopt;
        return whole(snapshot.battery.percent);
    case MenuBarMetric::servers: {
        // A project counts as running when it has at least one port: three projects, one of them
        // without ports, give "2 running".
        const auto running = std::count_if(snapshot.projects.begin(), snapshot.projects.end(),
            [](const Project& project) { return !project.ports().empty(); });
        return std::to_string(running) + " running";
    }
    }
    return std::nullopt;
}

// Matches the battery branch of panelValueText(), which shows watts instead of a charge when no
// battery is present.
std::string paneTileTitle(Pane pane, bool batteryPresent)
{
    if (pane == Pane::battery && !batteryPresent)
        return "Power";
    return std::string(paneTitle(pane));
}

// Unlike figureChipValue() this always returns a string: a missing GPU or temperature reading
// gives "—", and the overview, which has no single figure, gives an empty text. The number of
// audio apps is passed in by the caller, not read from the snapshot.
std::string panelValueText(Pane pane, const Snapshot& snapshot, const Preferences& preferences,
    std::size_t audioApps)
{
    switch (pane) {
    case Pane::overview:
        return {};
    case Pane::cpu:
        return printed("%.0f", std::clamp(snapshot.cpu.user + snapshot.cpu.system, 0.0, 1.0) * 100) + "%";
    case Pane::memory:
        return bytesText(double(snapshot.memory.app + snapshot.memory.wired + snapshot.memory.compressed), false);
    case Pane::disk: {
        // Without a root volume the free space reads as zero bytes.
        const auto root = snapshot.disk.rootVolume();
        return bytesText(root ? double(root->available) : 0.0, true);
    }
    case Pane::network: {
        const auto rate = formatRate(snapshot.network.inRate, preferences.networkUnit() == NetworkUnit::bits);
        return rate.number + " " + rate.unit;
    }
    case Pane::gpu:
        if (!snapshot.gpu.utilization)
            return "—";
        return printed("%.0f", std::max(*snapshot.gpu.utilization, 0.0) * 100) + "%";
    case Pane::thermals: {
        if (!snapshot.sensors.cpuTemperature)
            return "—";
        double t = *snapshot.sensors.cpuTemperature;
        if (preferences.temperatureUnit() == TemperatureUnit::fahrenheit)
            t = t * 9 / 5 + 32;
        return printed("%.0f", t) + "°";
    }
    case Pane::battery: {
        if (snapshot.battery.present)
            return printed("%.0f", std::max(snapshot.battery.percent, 0.0)) + "%";
        // As the panel's own tile: nothing measured reads "—", not 0 mW.
        const auto watts = desktopPowerNow(snapshot).whole;
        return watts ? wattsText(*watts) : "—";
    }
    case Pane::projects: {
        const auto running = std::count_if(snapshot.projects.begin(), snapshot.projects.end(),
            [](const Project& project) { return !project.ports().empty(); });
        return std::to_string(running) + " running";
    }
    case Pane::containers:
        return std::to_string(snapshot.containers.containers.size()) + " containers";
    case Pane::sound:
        return std::to_string(audioApps) + " apps";
    }
    return {};
}

// A null updater gives a default-constructed status. Otherwise the values are copied, so the
// result does not change when the updater moves on.
UpdaterStatus updaterStatus(const Updater* updater)
{
    using State = UpdaterStatus::State;
    UpdaterStatus status;
    if (!updater)
        return status;
    const UpdateState& state = updater->state();
    switch (state.kind) {
    case UpdateState::Kind::available: status.state = State::available; break;
    case UpdateState::Kind::downloading: status.state = State::downloading; break;
    case UpdateState::Kind::ready: status.state = State::ready; break;
    case UpdateState::Kind::failed: status.state = State::failed; break;
    case UpdateState::Kind::idle: status.state = State::idle; break;
    case UpdateState::Kind::checking: status.state = State::checking; break;
    case UpdateState::Kind::upToDate: status.state = State::upToDate; break;
    }
    // The release is optional; without one the version keeps its default.
    if (state.release)
        status.version = state.release->version;
    status.message = state.message;
    status.canInstallInPlace = updater->canInstallInPlace();
    status.lastChecked = updater->lastChecked();
    status.lastCheckFailed = updater->lastCheckFailed();
    // Only the idle state takes the check's failure message. In other states the message belongs
    // to the state itself, such as the reason a download failed, and must not be replaced.
    if (status.lastCheckFailed && state.kind == UpdateState::Kind::idle)
        status.message = updater->checkFailureMessage();
    return status;
}

// States with a text of their own return from the switch. Only upToDate, and idle without a failed
// check, go on to the "Up to date" wording below.
std::string updateStatusText(const UpdaterStatus& status, Date now)
{
    using State = UpdaterStatus::State;
    switch (status.state) {
    case State::available:
        return "Version " + status.version
            + (status.canInstallInPlace ? " is available." : " is available on the download page.");
    case State::downloading:
        return "Downloading " + status.version + "…";
    case State::ready:
        return status.version + " is ready. It installs the next time Tarnel is out of sight or quits.";
    case State::failed:
        return status.message;
    case State::checking:
        return "Checking for updates…";
    case State::idle:
        if (status.lastCheckFailed)
            return status.message;
        break;
    case State::upToDate:
        break;
    }
    // With no check on record there is no time to name, so the text stops here.
    if (!status.lastChecked)
        return "Up to date";
    const double seconds = std::chrono::duration<double>(now - *status.lastChecked).count();
    // This also covers a negative span, as when the clock was set back after the check, so
    // durationText() gets at least 60 seconds.
    if (seconds < 60)
        return "Up to date · checked Just now";
    return "Up to date · checked " + durationText(seconds) + " ago";
}

} // namespace tarnel::settings
