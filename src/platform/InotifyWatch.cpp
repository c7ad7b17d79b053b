/*
 * Runs a thread that polls two descriptors, the inotify queue and a stop pipe, and turns raw
 * events into handler calls. The constructor fills the members before it starts the thread,
 * because run() uses them without a lock. The thread ends after reporting Gone, on a stop or when
 * poll fails.
 */
#include "platform/InotifyWatch.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

InotifyWatch::InotifyWatch(const std::filesystem::path& file, const std::string& threadName, Handler handler)
    : m_handler(std::move(handler))
{
    // Non-blocking, because run() reads until the queue is empty: a blocking read would wait
    // there, deaf to the stop pipe.
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0)
        return;
    m_file = file;
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0) {
        m_device = info.st_dev;
        m_inode = info.st_ino;
    }
    m_watch = ::inotify_add_watch(m_inotify, file.c_str(),
        IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT);
    if (m_watch < 0 || ::pipe2(m_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(m_inotify);
        // Makes ok() false; no thread was started, so the destructor has nothing to join.
        m_inotify = -1;
        return;
    }
    m_thread = std::thread([this] { run(); });
    // Linux takes at most 15 characters for a thread name and refuses longer ones, so the end is
    // kept: "journal-file-watch" becomes "rnal-file-watch".
    const std::string name = threadName.size() > 15 ? threadName.substr(threadName.size() - 15) : threadName;
    pthread_setname_np(m_thread.native_handle(), name.c_str());
}

InotifyWatch::~InotifyWatch()
{
    // The thread must be joined before the descriptors it polls are closed. For the same reason
    // the watch must not be destroyed from inside its own handler.
    stop();
    if (m_thread.joinable())
        m_thread.join();
    for (int& fd : m_stopPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (m_inotify >= 0)
        ::close(m_inotify);
}

void InotifyWatch::stop()
{
    // The byte is never read back, so the pipe stays readable and a stop holds even if it comes
    // before the thread reaches poll.
    if (m_stopPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] auto n = ::write(m_stopPipe[1], &byte, 1);
    }
}

bool InotifyWatch::unlinked() const
{
    struct stat info {};
    // Only a missing path counts as gone; another failure, such as a denied folder, does not.
    if (::stat(m_file.c_str(), &info) != 0)
        return errno == ENOENT;
    return info.st_dev != m_device || info.st_ino != m_inode;
}

void InotifyWatch::run()
{
    alignas(inotify_event) char buffer[4096];
    // What was written before the watch began brought no event: it is looked at once now.
    m_handler(Event::Changed);
    bool gone = false;
    while (!gone) {
        pollfd fds[2] = { { m_inotify, POLLIN, 0 }, { m_stopPipe[0], POLLIN, 0 } };
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        // However many events are queued, one pass makes at most one Changed call.
        bool changed = false;
        for (;;) {
            const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))
                    gone = true;
                else if ((event->mask & IN_ATTRIB) && unlinked())
                    gone = true; // deleted while a writer holds it open: no IN_DELETE_SELF until it closes
                else if (event->mask & IN_MODIFY)
                    changed = true;
                // Records vary in length: len counts the name bytes that follow the fixed part.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        // Changes that came before the file went away are still read first.
        if (changed)
            m_handler(Event::Changed);
        if (gone)
            m_handler(Event::Gone);
    }
}

} // namespace tarnel
