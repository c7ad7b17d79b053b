#pragma once

namespace tarnel {

// Registers the sound and containers panes and the battery page's devices and sleep blockers
// cards; later calls change nothing.
void registerMainExtraViews();
// Registers the compact containers and sound views as the drop-down panel's pages; once, at start-up.
void registerPanelExtraPages();

} // namespace tarnel
