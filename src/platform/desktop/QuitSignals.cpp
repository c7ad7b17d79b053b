/*
 * Carries Unix signals into the Qt event loop. onSignal writes the signal number as one byte to a
 * pipe, and the notifier on the other end calls readPipe, which emits received. The pipe is global
 * because a signal handler is given no object.
 */
#include "platform/desktop/QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace tarnel {

namespace {

int pipeEnds[2] = { -1, -1 };
constexpr int Handled[] = { SIGTERM, SIGINT, SIGHUP };

void onSignal(int signal)
{
    // write() may change errno under the code that was interrupted, so the old value is put back.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    // A second object made while the first lives finds the pipe open and stays uninstalled.
    if (pipeEnds[0] >= 0 || ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readPipe);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : Handled)
        ::sigaction(signal, &action, nullptr);
    m_installed = true;
}

QuitSignals::~QuitSignals()
{
    if (!m_installed)
        return;
    // The handlers go first, so that no signal writes to a closed descriptor.
    for (int signal : Handled)
        std::signal(signal, SIG_DFL);
    delete m_notifier;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void QuitSignals::readPipe()
{
    unsigned char byte = 0;
    // The pipe is non-blocking: once it is empty read() returns -1 and the loop ends instead of
    // stalling the event loop.
    while (::read(pipeEnds[0], &byte, 1) == 1)
        emit received(byte);
}

} // namespace tarnel
