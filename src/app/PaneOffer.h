#pragma once

#include "model/Pane.h"

#include <QKeySequence>
#include <QString>

#include <functional>
#include <vector>

namespace tarnel {

// One item of the View menu.
struct PaneMenuEntry {
    Pane pane = Pane::overview;
    QString title;
    QKeySequence shortcut; // empty past the tenth item
};

// The panes the main window offers, in pane-bar order: every pane, with
// containers only while Docker is installed.
std::vector<Pane> offeredPanes(bool dockerInstalled);

// The View menu: the offered panes that `hasView` says the window can show,
// with Ctrl+1 … Ctrl+9 and Ctrl+0 by position.
std::vector<PaneMenuEntry> paneMenuEntries(bool dockerInstalled, const std::function<bool(Pane)>& hasView);

} // namespace tarnel
