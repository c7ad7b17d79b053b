#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tarnel {

class ActivityTracker;

// Follows the focused window of an X11 session and tells the activity tracker
// which app is frontmost. Where no such source exists (Wayland, no display) it
// marks the tracker unavailable, so the rules that need it stay silent. Its
// thread sleeps until the display reports a change.
class FrontmostAppWatcher {
public:
    // The bundle path of the app a pid belongs to, if any.
    using Resolver = std::function<std::optional<std::string>(int32_t pid)>;

    FrontmostAppWatcher(ActivityTracker& tracker, Resolver resolver);
    ~FrontmostAppWatcher();
    FrontmostAppWatcher(const FrontmostAppWatcher&) = delete;
    FrontmostAppWatcher& operator=(const FrontmostAppWatcher&) = delete;

    // Asks the resolver again about the focused window's process, whose app may
    // have been unknown when it came to the front (before the first sample).
    void lookAgain();

private:
    void run(std::promise<bool>& opened);
    void wake();

    ActivityTracker& m_tracker;
    Resolver m_resolver;
    std::mutex m_mutex;
    bool m_stopping = false;
    bool m_lookAgain = false;
    int m_wakeFd = -1; // wakes the watch's sleep when it is to stop or look again
    std::thread m_thread;
};

} // namespace tarnel
