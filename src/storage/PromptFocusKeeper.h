#pragma once

#include "model/Date.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// Keeps the storage window in front around the desktop's password prompt. The
// polkit agent's window takes the focus while it asks; when the focus then moves
// on to anything but the agent or this program, the window is raised again. The
// window's side reports focus changes (on X11 the active window's class; on
// Wayland nothing is reported and the window is raised when the command returns).
class PromptFocusKeeper {
public:
    struct Window {
        std::function<bool()> visible;  // on screen and not minimized
        std::function<void()> raise;    // activate and bring to the front
    };

    explicit PromptFocusKeeper(Window window);

    // The window classes of polkit agents: polkit-*-authentication-agent-1,
    // lxpolkit and gnome-shell (whose agent is part of the shell).
    static bool isPromptAgent(std::string_view windowClass);

    // This program lost the focus.
    void applicationResigned(Date now);
    // Another window took the focus: its class, none when unknown. ownClass is
    // this program's class.
    void applicationActivated(const std::optional<std::string>& windowClass, const std::optional<std::string>& ownClass,
        Date now);
    // Stops reacting; stopping twice is harmless.
    void stop() { m_stopped = true; }

    bool promptOverUs() const { return m_promptOverUs; }
    bool stopped() const { return m_stopped; }

private:
    Window m_window;
    std::optional<Date> m_resignedAt;
    bool m_promptOverUs = false;
    bool m_stopped = false;
};

} // namespace tarnel
