#pragma once

#include "model/Metric.h"
#include "model/Pane.h"
#include "ui/settings/SettingsPage.h"

#include <map>
#include <memory>
#include <optional>

namespace tarnel {

struct SettingsContext;
class SettingsReorderTile;

// The third page: which tiles the panel shows and in which order, with a live miniature of
// the panel, and the order of the overview's metric cards.
class LayoutSettings : public SettingsPage {
    Q_OBJECT

public:
    explicit LayoutSettings(SettingsContext& context, QWidget* parent = nullptr);

    SettingsReorderTile* paneSquare(Pane pane) const;
    SettingsReorderTile* overviewTile(Metric metric) const;
    // The cards' records of what is being dragged (only their own tiles fill them).
    std::shared_ptr<std::optional<Pane>> draggingPane() const { return m_draggingPane; }
    std::shared_ptr<std::optional<Metric>> draggingMetric() const { return m_draggingMetric; }

private:
    void addPanelTilesCard();
    void addOverviewCard();

    SettingsContext& m_context;
    std::shared_ptr<std::optional<Pane>> m_draggingPane = std::make_shared<std::optional<Pane>>();
    std::shared_ptr<std::optional<Metric>> m_draggingMetric = std::make_shared<std::optional<Metric>>();
    std::map<Pane, SettingsReorderTile*> m_squares;
    std::map<Metric, SettingsReorderTile*> m_tiles;
};

} // namespace tarnel
