#include "app/PromptFocusWatch.h"

#include "platform/X11ActiveWindow.h"

#include <future>

namespace tarnel {

namespace {

constexpr int WaitMilliseconds = 200;
// Without a change of focus the focused window is read again after this many waits (2 s).
constexpr int QuietWaitsBetweenReads = 10;

} // namespace

PromptFocusWatch::PromptFocusWatch(Sink sink, std::function<void(std::function<void()>)> toMain, int32_t ownPid)
    : m_sink(std::move(sink))
    , m_toMain(std::move(toMain))
    , m_ownPid(ownPid)
{
    std::promise<bool> opened;
    auto available = opened.get_future();
    m_thread = std::thread([this, &opened] {
        X11ActiveWindow x11; // the display connection belongs to this thread
        opened.set_value(x11.isAvailable());
        if (!x11.isAvailable())
            return;
        std::optional<int32_t> lastPid;
        std::optional<std::string> lastClass;
        bool first = true;
        bool changed = true;
        int quietWaits = 0;
        while (!m_stopping.load()) {
            // The focused window is read again when the window manager names another one, and now and
            // then besides, for a focused window that names its class or pid late; each read is two
            // round trips to the display, too many to make on every short wait.
            if (changed || ++quietWaits >= QuietWaitsBetweenReads) {
                quietWaits = 0;
                const auto pid = x11.activePid();
                const auto windowClass = x11.activeClass();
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
            // Short waits keep the stop prompt; a change wakes the wait at once.
            changed = x11.waitForChange(std::chrono::milliseconds(WaitMilliseconds));
            if (!x11.isAvailable())
                return; // the display went away
        }
    });
    m_watching = available.get();
}

PromptFocusWatch::~PromptFocusWatch()
{
    *m_alive = false;
    m_stopping = true;
    m_thread.join();
}

void PromptFocusWatch::deliver(const Focus& focus)
{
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
