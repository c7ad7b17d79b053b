#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace tarnel::test {

// An X display of the test's own (Xvfb) whose root window stands in for the
// focused window: the test writes its properties with xprop as a window manager
// would. DISPLAY points at it while the object lives (and WAYLAND_DISPLAY and
// XDG_SESSION_TYPE are unset); the server is stopped at the end.
class XvfbRoot {
public:
    XvfbRoot();
    ~XvfbRoot();
    XvfbRoot(const XvfbRoot&) = delete;
    XvfbRoot& operator=(const XvfbRoot&) = delete;

    // Xvfb, xprop and xwininfo are installed; else the reason to skip.
    static std::optional<std::string> missingTool();
    bool running() const { return m_server > 0; }
    const std::string& display() const { return m_display; }

    // Writes one property of the root window (xprop's format, such as "32c" or "8s").
    void setRoot(const std::string& property, const std::string& format, const std::string& value);
    // Names the root window as the focused one; the write wakes whoever watches it.
    void focusRoot();
    long rootWindow();

private:
    std::string m_display;
    pid_t m_server = -1;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace tarnel::test
