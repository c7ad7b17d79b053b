#pragma once

namespace tarnel {

// Registers the app list card for the metric pages and the app inspector for the main window.
void registerAppListViews();

} // namespace tarnel
