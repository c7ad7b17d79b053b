#pragma once

class QWindow;
struct xcb_connection_t;

namespace tarnel {

// Keeps a window out of the taskbar (and the window switcher) or lets it back
// in, through the window manager's _NET_WM_STATE. Only X11 window managers
// offer this; elsewhere it does nothing and answers false.
bool setSkipTaskbar(QWindow* window, bool skip);

// The application's own X connection, or null when Qt does not run on the xcb
// platform (offscreen and Wayland answer the X11 interface without a usable one).
xcb_connection_t* applicationX11Connection();

// Lets the kernel hold a few seconds of the application's drawing for a busy X server, so a
// repaint sent while the server is behind does not put the program to sleep until it catches up.
void widenDisplayConnectionBuffer();

} // namespace tarnel
