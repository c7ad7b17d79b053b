#pragma once

#include "app/LiveSeries.h"
#include "model/Pane.h"
#include "sampling/BatteryHistory.h"
#include "sampling/SeriesPoint.h"
#include "ui/kit/DynamicColor.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnel {

class AppModel;
class Preferences;
struct Snapshot;

// What one overview tile shows: words and figures, worked out from the latest
// sample; the tile view draws it.
struct PanelTileContent {
    enum class Graph { none, sparkline, gaugeBlock, projectChips };

    Pane pane = Pane::overview;
    std::optional<std::string> title; // none: the pane's title
    std::string value;
    std::string unit;
    std::string note;
    std::optional<DynamicColor> noteColor;
    std::optional<std::vector<std::pair<double, DynamicColor>>> gauge;
    std::optional<DynamicColor> gaugeTrack;

    Graph graph = Graph::none;
    std::vector<double> sparkline; // the newest 40 points, oldest first
    std::optional<DynamicColor> graphColor;
    std::optional<double> sparklineMax;
    double blockFraction = 0; // the gauge block
    std::string blockCaption;
    std::vector<std::string> chips; // project names

    std::string name() const;
};

struct PanelTileInputs {
    const Snapshot& snapshot;
    const Preferences& preferences;
    std::size_t audioApps = 0;
    // The newest points of a live series, oldest first.
    std::function<std::vector<double>(LiveKey key)> series;
    // False before the first sample: no figure is known yet, so none reads as zero.
    bool hasData = true;
    // The battery's outlook: the live whole-machine power and the usual use from the history.
    std::vector<SeriesPoint> livePower;
    std::optional<BatteryHistory::Usual> usualBattery;
};

// The tile of one pane; none for the overview.
std::optional<PanelTileContent> panelTileContent(Pane pane, const PanelTileInputs& inputs);
// The panes the overview offers tiles for: the stored list, each kept when the panel offers it.
std::vector<Pane> offeredTiles(const std::vector<Pane>& stored, const std::vector<Pane>& offered);

} // namespace tarnel
