#include "app/MenuBarPanelHost.h"

namespace tarnel {

std::unique_ptr<MenuBarPanelHost> createMenuBarPanel(AppModel&, Preferences&)
{
    // This build has no drop-down panel: the status item stands for the main window.
    return nullptr;
}

} // namespace tarnel
