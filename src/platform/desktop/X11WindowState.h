#pragma once

class QWindow;

namespace tarnel {

// Keeps a window out of the taskbar (and the window switcher) or lets it back
// in, through the window manager's _NET_WM_STATE. Only X11 window managers
// offer this; elsewhere it does nothing and answers false.
bool setSkipTaskbar(QWindow* window, bool skip);

} // namespace tarnel
