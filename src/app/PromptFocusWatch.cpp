/*
 * Watches the focused X11 window on a thread of its own and passes each change of pid or class
 * through m_toMain to deliver(), which compares it with the previous focus and calls the sink. The
 * thread sleeps in waitForChange() until the display or the destructor's write to m_wakeFd wakes
 * it.
 */
#include "app/PromptFocusWatch.h"

#include "platform/X11ActiveWindow.h"

#include <future>

#include <sys/eventfd.h>
#include <unistd.h>

namespace tarnel {

PromptFocusWatch::PromptFocusWatch(Sink sink, std::function<void(std::function<void()>)> toMain, int32_t ownPid)
    : m_sink(std::move(sink))
    , m_toMain(std::move(toMain))
    , m_ownPid(ownPid)
    , m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    std::promise<bool> opened;
    auto available = opened.get_future();
    m_thread = std::thread([this, &opened] {
        X11ActiveWindow x11; // the display connection belongs to this thread
        const bool available = x11.isAvailable() && m_wakeFd >= 0;
        opened.set_value(available);
        if (!available)
            return;
        std::optional<int32_t> lastPid;
        std::optional<std::string> lastClass;
        bool first = true;
        while (!m_stopping.load()) {
            // Read when the window manager names another focused window, or the focused
            // one names its class or pid late; the display wakes the wait for either.
            {
                const auto pid = x11.activePid();
                const auto windowClass = x11.activeClass();
                // The first reading is reported even when both pid and class are absent.
                if (first || pid != lastPid || windowClass != lastClass) {
                    Focus focus { pid && *pid == m_ownPid, windowClass };
                    m_toMain([this, alive = std::weak_ptr<bool>(m_alive), focus] {
                        if (auto strong = alive.lock(); strong && *strong)
                            deliver(focus);
                    });
                    lastPid = pid;
                    lastClass = windowClass;
                    first = false;
                }
            }
            x11.waitForChange(m_wakeFd);
            if (!x11.isAvailable())
                return; // the display went away
        }
    });
    // Blocks until the thread has tried to open the display, so m_watching is settled when the
    // constructor returns.
    m_watching = available.get();
}

PromptFocusWatch::~PromptFocusWatch()
{
    *m_alive = false;
    // Set before the write, so the woken thread finds it true and leaves its loop; the descriptor
    // is closed only after the join because the thread waits on it.
    m_stopping = true;
    uint64_t one = 1;
    if (m_wakeFd >= 0)
        [[maybe_unused]] auto written = ::write(m_wakeFd, &one, sizeof one);
    m_thread.join();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void PromptFocusWatch::deliver(const Focus& focus)
{
    // No earlier focus counts as another program's. Moving from our window to another calls
    // resigned and then activated; moving between our own windows calls neither.
    const bool wasOwn = m_lastOwn.value_or(false);
    m_lastOwn = focus.own;
    // Leaving this program's windows is its resignation.
    if (wasOwn && !focus.own && m_sink.resigned)
        m_sink.resigned();
    if (!m_sink.activated || (focus.own && wasOwn))
        return;
    m_sink.activated(focus.own ? std::optional<std::string>(OwnClass) : focus.windowClass, std::string(OwnClass));
}

} // namespace tarnel
