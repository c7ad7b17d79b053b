#pragma once

#include <QPoint>

#include <memory>

namespace tarnel {

class AppModel;
class Preferences;

// The drop-down panel as the shell drives it: the status item's click and the
// panel hot key open it at a point on the screen and close it again. The panel
// itself reports its visibility to the model.
class MenuBarPanelHost {
public:
    virtual ~MenuBarPanelHost() = default;
    virtual bool isPanelOpen() const = 0;
    // `anchor`: the point the status item was clicked at, in screen coordinates.
    virtual void openPanel(QPoint anchor) = 0;
    virtual void closePanel() = 0;
};

// The panel the shell shows under the status item; none while the program has
// no panel, and then a click on the item opens the main window.
std::unique_ptr<MenuBarPanelHost> createMenuBarPanel(AppModel& model, Preferences& preferences);

} // namespace tarnel

namespace tarnel {

// Closes the drop-down panel from code (before a window, a dialog or a menu
// takes over). Safe to call while the panel is closed.
void closeMenuBarPanel();

} // namespace tarnel
