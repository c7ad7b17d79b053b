#pragma once

namespace tarnel {

// Registers the app list card for the metric pages and the app inspector for the main window.
void registerAppListViews();

// Until the metric pages exist: the five metric panes show the app list card alone, ranked by
// their metric. Registered separately so it can go once the real pages register.
void registerInterimMetricPanes();

} // namespace tarnel
