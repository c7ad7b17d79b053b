#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarnel {

// The process behind the focused window of an X11 display: the window manager's
// _NET_ACTIVE_WINDOW on the root window, then that window's _NET_WM_PID. libX11
// is loaded at run time, so the program starts without it and on Wayland, where
// there is no such source (isAvailable() is false). One thread uses an object.
// Changes come as events on the display connection, so a watcher sleeps in
// poll between them and makes no round trip while nothing changes.
class X11ActiveWindow {
public:
    X11ActiveWindow(); // opens the display that DISPLAY names
    ~X11ActiveWindow();
    X11ActiveWindow(const X11ActiveWindow&) = delete;
    X11ActiveWindow& operator=(const X11ActiveWindow&) = delete;

    // False without a display, in a Wayland session, or once the server went away.
    bool isAvailable() const;
    // The pid of the focused window's process; none without a focused window or one that names its pid.
    std::optional<int32_t> activePid();
    // The focused window's class (the instance name of WM_CLASS, else its class
    // name); none without a focused window or one that names its class.
    std::optional<std::string> activeClass();
    // Sleeps until the window manager names another focused window, or the
    // focused window (as last read) names another pid or class: true then. False
    // once `wakeFd` (when not -1) turns readable, which is left for the caller to
    // read, once the display went away, or after `timeout` when one is given.
    bool waitForChange(int wakeFd, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    struct Xlib;

private:
    std::unique_ptr<Xlib> m_x;
};

} // namespace tarnel
