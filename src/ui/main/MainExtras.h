#pragma once

namespace tarnel {

// Registers the sound and containers panes and the battery page's devices and sleep blockers
// cards; later calls change nothing.
void registerMainExtraViews();

} // namespace tarnel
