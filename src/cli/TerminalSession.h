#pragma once

#include <termios.h>

namespace tarnel {

// The full-screen terminal of the browser: raw input (with output processing
// kept), the alternate screen and a hidden cursor, given back exactly as found
// when the session ends, on SIGINT, SIGTERM or SIGHUP, and when the process
// crashes. One per process: the signal handlers need the saved settings.
class TerminalSession {
public:
    TerminalSession();
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // False when standard input is not a terminal whose settings could be changed.
    bool active() const { return m_active; }

    // Readable when a signal asked the browser to quit or the window changed size.
    int wakeDescriptor() const;
    // True once SIGINT, SIGTERM or SIGHUP arrived; reading the wake pipe empties it.
    static bool quitRequested();
    void drainWakes() const;

    // Restores the terminal now (idempotent).
    void restore();

private:
    bool m_active = false;
    bool m_handlersInstalled = false;
};

} // namespace tarnel
