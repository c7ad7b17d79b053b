#pragma once

#include "app/PaneOffer.h"

class QMenu;

namespace tarnel {

// Fills `menu` with the entries; each item calls `open` with its pane.
void fillPaneMenu(QMenu* menu, const std::vector<PaneMenuEntry>& entries, const std::function<void(Pane)>& open);

} // namespace tarnel
