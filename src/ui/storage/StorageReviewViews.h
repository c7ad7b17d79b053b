#pragma once

namespace tarnel {

// Hands the explorer frame the Applications screen, the removal review sheet,
// the history sheet and the preview. Called once at start-up, before the Disk
// pane is built.
void registerStorageReviewViews();

} // namespace tarnel
