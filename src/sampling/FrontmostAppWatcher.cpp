#include "sampling/FrontmostAppWatcher.h"

#include "model/Date.h"
#include "platform/X11ActiveWindow.h"
#include "sampling/ActivityTracker.h"

#include <future>
#include <utility>

#include <sys/eventfd.h>
#include <unistd.h>

namespace tarnel {

FrontmostAppWatcher::FrontmostAppWatcher(ActivityTracker& tracker, Resolver resolver)
    : m_tracker(tracker)
    , m_resolver(std::move(resolver))
    , m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    std::promise<bool> opened;
    auto available = opened.get_future();
    m_thread = std::thread([this, &opened] { run(opened); });
    m_tracker.setAvailable(available.get());
}

FrontmostAppWatcher::~FrontmostAppWatcher()
{
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
    }
    wake();
    m_thread.join();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void FrontmostAppWatcher::lookAgain()
{
    {
        std::lock_guard guard(m_mutex);
        m_lookAgain = true;
    }
    wake();
}

void FrontmostAppWatcher::wake()
{
    uint64_t one = 1;
    if (m_wakeFd >= 0)
        [[maybe_unused]] auto written = ::write(m_wakeFd, &one, sizeof one);
}

void FrontmostAppWatcher::run(std::promise<bool>& opened)
{
    X11ActiveWindow x11; // the display connection belongs to this thread
    opened.set_value(x11.isAvailable());
    if (!x11.isAvailable() || m_wakeFd < 0)
        return;
    std::optional<int32_t> lastPid;
    std::optional<std::string> lastBundle;
    bool first = true;
    for (;;) {
        // Emptied before the requests are read: a wake left from while awake would end
        // every later sleep at once, and one that comes after the reading ends the next.
        uint64_t wakes = 0;
        [[maybe_unused]] auto drained = ::read(m_wakeFd, &wakes, sizeof wakes);
        bool again = false;
        {
            std::lock_guard guard(m_mutex);
            if (m_stopping)
                return;
            again = std::exchange(m_lookAgain, false);
        }
        const auto pid = x11.activePid();
        if (first || pid != lastPid || (again && !lastBundle)) {
            std::optional<std::string> bundle = pid && m_resolver ? m_resolver(*pid) : std::nullopt;
            if (first || bundle != lastBundle)
                m_tracker.setFront(bundle, currentDate());
            lastPid = pid;
            lastBundle = bundle;
            first = false;
        }
        // The focused window is read again only when the display reports a change.
        x11.waitForChange(m_wakeFd);
        if (!x11.isAvailable()) {
            m_tracker.setFront(std::nullopt, currentDate());
            m_tracker.setAvailable(false); // the display went away
            return;
        }
    }
}

} // namespace tarnel
