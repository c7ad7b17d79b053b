#pragma once

#include "model/Date.h"
#include "model/Pane.h"
#include "model/SettingChoices.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

class DynamicColor;
class Preferences;
class Updater;
struct Snapshot;

// The texts, colours and example figures the settings cards are written with.
namespace settings {

// The name shown for an app identifier of the mixer or the muted list: "system" is the
// system itself, "job:" names a known background job, "tool:" a program's path, anything
// else the last path component without the desktop entry's extension.
std::string appDisplayName(const std::string& identifier);

// A figure's vocabulary: its full title ("CPU Temperature"), the chip title ("CPU Temp"),
// its symbol, colour and the sentence that says when it joins the status item.
std::string_view metricTitle(MenuBarMetric metric);
std::string_view metricShortTitle(MenuBarMetric metric);
std::string_view metricSymbol(MenuBarMetric metric);
const DynamicColor& metricTint(MenuBarMetric metric);
std::string_view metricTrigger(MenuBarMetric metric);

// A processor load in cores as the alerts word it, by the CPU display setting.
std::string exampleCPUText(CPUScale scale, double cores, int64_t activeProcessors);
// "<1%" under half a percent, else the whole percent.
std::string shareText(double fraction);
// The Ports card's caption for a stored range.
std::string portRangeCaption(int64_t minimum, int64_t maximum);
// One tile's live figure in the panel preview.
std::string panelValueText(Pane pane, const Snapshot& snapshot, const Preferences& preferences,
    std::size_t audioApps);
// A figure chip's live value; none when the computer has no such reading.
std::optional<std::string> figureChipValue(MenuBarMetric metric, const Snapshot& snapshot,
    const Preferences& preferences);
// A pane's title as the layout cards show it: the battery is "Power" without one.
std::string paneTileTitle(Pane pane, bool batteryPresent);

// What the About card shows of the updater: its state, the release in question and the
// time of its last completed check.
struct UpdaterStatus {
    enum class State { available, downloading, ready, failed, idle, checking, upToDate };
    State state = State::idle;
    std::string version;  // the release's version (available, downloading, ready)
    std::string message;  // the failure (failed)
    bool canInstallInPlace = true;
    std::optional<Date> lastChecked;
    // The last check got no answer (idle after a background check): the message, not "Up to date".
    bool lastCheckFailed = false;
};
// What `updater` stands at; a card without an updater shows the idle state.
UpdaterStatus updaterStatus(const Updater* updater);
std::string updateStatusText(const UpdaterStatus& status, Date now);

} // namespace settings
} // namespace tarnel
