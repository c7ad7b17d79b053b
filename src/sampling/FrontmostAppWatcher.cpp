#include "sampling/FrontmostAppWatcher.h"

#include "model/Date.h"
#include "platform/X11ActiveWindow.h"
#include "sampling/ActivityTracker.h"

#include <future>

namespace tarnel {

FrontmostAppWatcher::FrontmostAppWatcher(ActivityTracker& tracker, Resolver resolver)
    : m_tracker(tracker)
    , m_resolver(std::move(resolver))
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
    m_thread.join();
}

void FrontmostAppWatcher::run(std::promise<bool>& opened)
{
    X11ActiveWindow x11; // the display connection belongs to this thread
    opened.set_value(x11.isAvailable());
    if (!x11.isAvailable())
        return;
    std::optional<int32_t> lastPid;
    std::optional<std::string> lastBundle;
    bool first = true;
    for (;;) {
        {
            std::lock_guard guard(m_mutex);
            if (m_stopping)
                return;
        }
        const auto pid = x11.activePid();
        if (first || pid != lastPid) {
            std::optional<std::string> bundle = pid && m_resolver ? m_resolver(*pid) : std::nullopt;
            if (first || bundle != lastBundle)
                m_tracker.setFront(bundle, currentDate());
            lastPid = pid;
            lastBundle = bundle;
            first = false;
        }
        // Short waits keep the stop prompt; a change wakes the wait at once.
        x11.waitForChange(std::chrono::milliseconds(500));
        if (!x11.isAvailable()) {
            m_tracker.setFront(std::nullopt, currentDate());
            m_tracker.setAvailable(false); // the display went away
            return;
        }
    }
}

} // namespace tarnel
