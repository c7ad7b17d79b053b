#pragma once

#include <cstdint>
#include <set>

namespace tarnel {

// The top-level windows of some processes on the X display that DISPLAY names: those whose
// _NET_WM_PID is one of the pids and that were made on this machine (WM_CLIENT_MACHINE, when
// set, is this host's name). The window manager's client list is asked first, the root's
// children where no window manager keeps one. In a Wayland session, or without a display,
// there are none.
class X11WindowClose {
public:
    // How many such windows there are.
    static int countWindows(const std::set<int32_t>& pids);
    // Asks each such window to close, as a window manager's close button does, so that an
    // editor can ask to save first: _NET_CLOSE_WINDOW to a window manager that supports it,
    // else WM_DELETE_WINDOW to a window that takes it. Returns how many windows were asked.
    static int closeWindows(const std::set<int32_t>& pids);
};

} // namespace tarnel
