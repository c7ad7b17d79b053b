#pragma once

#include "model/Metric.h"
#include "model/Pane.h"
#include "model/SettingChoices.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The rules by which the settings cards edit the ordered lists of the settings. Each takes
// the stored list and returns the list to store, or nothing when the action changes nothing
// (and nothing is to be written).
namespace tarnel::settings {

// Every case of `list` once, in the declared order of MenuBarMetric.
std::vector<MenuBarMetric> canonicalFigures(const std::vector<MenuBarMetric>& list);

// The stacked figures as every rule sees them: the stored list, or CPU and memory.
std::vector<MenuBarMetric> stackedFigures(const std::vector<MenuBarMetric>& stored);
inline constexpr std::size_t StackedPlaces = 4;
// A chip's tap in the stacked style: off drops every occurrence (never the last figure),
// on adds the figure and keeps the first four in declared order.
std::optional<std::vector<MenuBarMetric>> toggleStackedFigure(const std::vector<MenuBarMetric>& stored,
    MenuBarMetric metric);
// Why a tap on a chip does nothing, by the stored list.
std::optional<std::string> figureHelp(bool isOn, bool stacked, const std::vector<MenuBarMetric>& stored);

// The mode of an automatic-figure chip.
enum class AutoChipMode { automatic, off, always };
AutoChipMode autoChipMode(MenuBarMetric metric, const std::vector<MenuBarMetric>& figures,
    const std::vector<MenuBarMetric>& menuBarAuto);
// A tap: removes every occurrence or appends, then the declared order without repeats.
std::vector<MenuBarMetric> toggleAutoFigure(const std::vector<MenuBarMetric>& menuBarAuto, MenuBarMetric metric);
// The metric the automatic card explains: the pointed one, the first automatic one, the
// first that is no figure, else network.
MenuBarMetric exampleMetric(std::optional<MenuBarMetric> pointed, const std::vector<MenuBarMetric>& figures,
    const std::vector<MenuBarMetric>& menuBarAuto);

// Panel tiles: every pane but the overview, containers only with Docker.
std::vector<Pane> offeredPanes(bool docker);
std::vector<Pane> shownTiles(const std::vector<Pane>& stored, bool docker);
std::vector<Pane> hiddenTiles(const std::vector<Pane>& stored, bool docker);
const std::vector<Pane>& defaultPanelTiles();
std::vector<Pane> toggleTile(const std::vector<Pane>& stored, Pane pane);
std::optional<std::vector<Pane>> moveTile(const std::vector<Pane>& stored, bool docker, Pane pane, int offset);
std::optional<std::vector<Pane>> dropTile(const std::vector<Pane>& stored, Pane dragged, Pane target);

// Overview order: a permutation of the six metrics.
const std::vector<Metric>& defaultOverviewOrder();
std::optional<std::vector<Metric>> moveCard(const std::vector<Metric>& order, Metric metric, int offset);
std::optional<std::vector<Metric>> dropCard(const std::vector<Metric>& order, Metric dragged, Metric target);

// The protected process names of the cleanup card's field: split at commas and at any
// white space (a pasted tab or line break must not end up inside a name), lower-cased.
std::vector<std::string> parseProtectedNames(const std::string& text);
std::string joinProtectedNames(const std::vector<std::string>& names);

// The port presets of the Ports card, in order; the stored pair selects one only exactly.
struct PortPreset {
    int64_t low = 0;
    int64_t high = 0;
    bool operator==(const PortPreset&) const = default;
};
const std::vector<std::pair<PortPreset, std::string>>& portPresets();
std::optional<PortPreset> selectedPreset(int64_t minimum, int64_t maximum);

} // namespace tarnel::settings
