#pragma once

namespace tarnel {

// Makes the storage explorer (its section switcher with the activity page, the
// Applications, Files and Cleanup screens and the space lens) the main window's
// Disk pane.
void registerStorageExplorerPane();

} // namespace tarnel
