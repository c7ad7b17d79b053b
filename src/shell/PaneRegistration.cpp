/*
 * Makes the registration calls for panes, panel pages, the servers tab and the metric sections in
 * one fixed sequence. The battery section is placed inside its metric's card, the network section
 * after its card.
 */
#include "app/AppModel.h"
#include "shell/PaneRegistration.h"

#include "ui/main/MainExtras.h"
#include "ui/main/MainPanes.h"
#include "ui/metrics/MetricPanes.h"
#include "ui/panel/PanelPages.h"
#include "ui/projects/PanelServers.h"
#include "ui/storage/StorageExplorerPane.h"
#include "ui/thermals/ThermalViews.h"

namespace tarnel {

void registerPanesAndPages()
{
    registerBuiltInPanes();
    registerStorageExplorerPane();
    registerPanelPage(Pane::thermals, makePanelThermals);
    registerServersTab();
    registerPanelExtraPages();
    registerPanelMetricSection(Metric::battery, PanelSectionPlace::insideCard, makePanelBattery);
    registerPanelMetricSection(Metric::network, PanelSectionPlace::afterCard, makePanelConnection);
}

} // namespace tarnel
