#include "cli/TerminalSession.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

namespace tarnel {
namespace {

constexpr char EnterScreen[] = "\x1b[?1049h\x1b[?25l";
constexpr char LeaveScreen[] = "\x1b[?25h\x1b[?1049l";

constexpr std::array QuitSignals { SIGINT, SIGTERM, SIGHUP };
constexpr std::array CrashSignals { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT };

// Shared with the signal handlers, which may only touch lock-free atomics and
// call async-signal-safe functions (write, tcsetattr, raise).
termios savedSettings {};
std::atomic<bool> restorePending { false };
std::atomic<bool> quitSignalled { false };
int wakePipe[2] = { -1, -1 };
struct sigaction previous[NSIG];

void restoreTerminal()
{
    if (!restorePending.exchange(false))
        return;
    [[maybe_unused]] ssize_t ignored = ::write(STDOUT_FILENO, LeaveScreen, sizeof LeaveScreen - 1);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
}

void onCrash(int signal)
{
    restoreTerminal();
    // The handler was installed to run once; the signal now takes its default course.
    ::raise(signal);
}

void onQuit(int signal)
{
    if (quitSignalled.exchange(true)) {
        // A second request while pending work finishes: give the terminal back and go.
        restoreTerminal();
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    const char byte = 'q';
    [[maybe_unused]] ssize_t ignored = ::write(wakePipe[1], &byte, 1);
}

void onResize(int)
{
    const char byte = 'w';
    [[maybe_unused]] ssize_t ignored = ::write(wakePipe[1], &byte, 1);
}

void install(int signal, void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    ::sigaction(signal, &action, &previous[signal]);
}

} // namespace

TerminalSession::TerminalSession()
{
    if (::tcgetattr(STDIN_FILENO, &savedSettings) != 0)
        return;
    if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    quitSignalled = false;

    for (int signal : QuitSignals)
        install(signal, onQuit, 0);
    for (int signal : CrashSignals)
        install(signal, onCrash, SA_RESETHAND);
    // No SA_RESTART: the wait for a key returns at once and the screen is redrawn.
    install(SIGWINCH, onResize, 0);
    m_handlersInstalled = true;

    termios raw = savedSettings;
    ::cfmakeraw(&raw);
    raw.c_oflag |= OPOST;
    restorePending = true;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        restorePending = false;
        return;
    }
    [[maybe_unused]] ssize_t ignored = ::write(STDOUT_FILENO, EnterScreen, sizeof EnterScreen - 1);
    m_active = true;
}

TerminalSession::~TerminalSession()
{
    restore();
}

void TerminalSession::restore()
{
    restoreTerminal();
    m_active = false;
    if (!m_handlersInstalled)
        return;
    m_handlersInstalled = false;
    for (int signal : QuitSignals)
        ::sigaction(signal, &previous[signal], nullptr);
    for (int signal : CrashSignals)
        ::sigaction(signal, &previous[signal], nullptr);
    ::sigaction(SIGWINCH, &previous[SIGWINCH], nullptr);
}

int TerminalSession::wakeDescriptor() const
{
    return wakePipe[0];
}

bool TerminalSession::quitRequested()
{
    return quitSignalled.load();
}

void TerminalSession::drainWakes() const
{
    char buffer[64];
    while (::read(wakePipe[0], buffer, sizeof buffer) > 0) { }
}

} // namespace tarnel
