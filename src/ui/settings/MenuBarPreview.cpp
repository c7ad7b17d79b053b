/*
 * Turns the model's latest snapshot and the preferences into the figures and the picture of a menu
 * bar item. menuBarPreviewValues gathers the figures and calls menuBarPreviewHistory for the
 * graph's points; the caller may adjust the result before renderPreview hands it to
 * MenuBarRenderer. Nothing is kept between calls, so a picture is as recent as the values it was
 * given.
 */
#include "app/AppModel.h"
#include "ui/settings/MenuBarPreview.h"

#include "model/Preferences.h"
#include "ui/menubar/MenuBarRenderer.h"

#include <algorithm>

namespace tarnel::settings {

MenuBarValues menuBarPreviewValues(bool strained, const AppModel& model, const Preferences& preferences)
{
    const Snapshot& s = model.snapshot();
    MenuBarValues v;
    v.compact = preferences.menuBarCompact();
    v.memoryPressure = preferences.menuBarMemoryPressure();
    v.showUpload = preferences.menuBarUpload();
    v.pressure = s.memory.pressurePercent / 100;
    v.ready = true;
    // The sum is capped, so 0.7 + 0.35 = 1.05 becomes 1.
    v.cpu = std::min(s.cpu.user + s.cpu.system, 1.0);
    const double used = double(s.memory.app + s.memory.wired + s.memory.compressed);
    // A total of zero gives 0 instead of a division by zero.
    v.memory = s.memory.total == 0 ? 0 : used / double(s.memory.total);
    v.gpu = s.gpu.utilization;
    v.netIn = s.network.inRate;
    v.netOut = s.network.outRate;
    v.temperature = s.sensors.cpuTemperature;
    v.gpuTemperature = s.sensors.gpuTemperature;
    // Without a battery the field keeps the default from MenuBarValues.
    if (s.battery.present)
        v.battery = s.battery.percent;
    v.charging = s.battery.isCharging;
    v.bits = preferences.networkUnit() == NetworkUnit::bits;
    v.fahrenheit = preferences.temperatureUnit() == TemperatureUnit::fahrenheit;
    v.strained = strained;
    v.leaking = false;
    v.servers = 0;
    v.history = menuBarPreviewHistory(preferences.menuBarMetric(), model, preferences);
    return v;
}

// Works in two steps: the first switch picks the live series, the second decides how its points
// are scaled. The network graph follows the download rate alone, even when upload is shown.
std::vector<double> menuBarPreviewHistory(MenuBarMetric metric, const AppModel& model,
    const Preferences& preferences)
{
    LiveKey key = LiveKey::cpu;
    switch (metric) {
    case MenuBarMetric::cpu: key = LiveKey::cpu; break;
    case MenuBarMetric::memory:
        key = preferences.menuBarMemoryPressure() ? LiveKey::memoryPressure : LiveKey::memory;
        break;
    case MenuBarMetric::gpu: key = LiveKey::gpu; break;
    case MenuBarMetric::network: key = LiveKey::netIn; break;
    case MenuBarMetric::temperature: key = LiveKey::temperature; break;
    case MenuBarMetric::gpuTemperature: key = LiveKey::gpuTemperature; break;
    case MenuBarMetric::battery: key = LiveKey::battery; break;
    case MenuBarMetric::servers: key = LiveKey::servers; break;
    }
    const auto& series = model.series(key);
    const std::size_t kept = std::min<std::size_t>(series.size(), 12);
    std::vector<double> values;
    values.reserve(kept);
    // Runs oldest first: from 18 to 29 for 30 points, from 0 for five.
    for (std::size_t i = series.size() - kept; i < series.size(); ++i)
        values.push_back(series[i].value);
    double divisor = 1;
    switch (metric) {
    case MenuBarMetric::cpu:
    case MenuBarMetric::gpu:
        return values;
    case MenuBarMetric::memory:
        if (preferences.menuBarMemoryPressure())
            divisor = 100;
        else
            divisor = model.snapshot().memory.total == 0 ? 1 : double(model.snapshot().memory.total);
        break;
    case MenuBarMetric::temperature:
    case MenuBarMetric::gpuTemperature:
        // Maps 30 to 100 onto the graph, so 65 gives 35 / 70 = 0.5; values beyond either end are
        // clamped.
        for (double& v : values)
            v = std::clamp((v - 30) / 70, 0.0, 1.0);
        return values;
    case MenuBarMetric::battery:
        divisor = 100;
        break;
    case MenuBarMetric::network:
    case MenuBarMetric::servers: {
        // With no fixed top, the highest kept point becomes 1: 100, 400, 200 turn into 0.25, 1,
        // 0.5. A divisor of at least 1 keeps an all-zero series at zero.
        const double peak = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
        divisor = peak > 1 ? peak : 1;
        break;
    }
    }
    for (double& v : values)
        v /= divisor;
    return values;
}

// A project with several ports counts once.
int64_t runningServers(const Snapshot& snapshot)
{
    return std::count_if(snapshot.projects.begin(), snapshot.projects.end(),
        [](const Project& project) { return !project.ports().empty(); });
}

// Style, icon and stacked figures come from the caller, so a tile can picture a choice that is not
// the saved one.
QImage renderPreview(const Preferences& preferences, MenuBarStyle style, MenuBarIconChoice icon,
    const std::vector<MenuBarMetric>& stacked, const MenuBarValues& values, double devicePixelRatio, QColor ink)
{
    return MenuBarRenderer::render(style, preferences.menuBarMetric(), stacked, preferences.menuBarShowsIcon(), icon,
        values, devicePixelRatio, ink);
}

} // namespace tarnel::settings
