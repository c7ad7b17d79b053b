#pragma once

namespace tarnel {

// Registers every pane of the main window and every page and section of the
// drop-down panel, once, before the first window or panel is made.
void registerPanesAndPages();

} // namespace tarnel
