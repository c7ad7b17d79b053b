#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tarnel {

// Tells the storage model's password-prompt focus keeper where the focus went.
// On X11 a thread follows the focused window (the window manager's
// _NET_ACTIVE_WINDOW): when it leaves this program's windows the program
// resigned, and every newly focused window is reported by its class, so the
// keeper can recognise the polkit agent's prompt. Reports reach the main thread
// through `toMain`. Without X11 (Wayland) nothing is reported; the window is then
// raised when the privileged command returns. The thread sleeps until the display
// reports a change; the program keeps a watch only while a prompt may come.
class PromptFocusWatch {
public:
    struct Sink {
        std::function<void()> resigned;
        // The focused window's class (OwnClass for this program's windows), and OwnClass.
        std::function<void(const std::optional<std::string>& windowClass, const std::optional<std::string>& ownClass)>
            activated;
    };
    static constexpr const char* OwnClass = "tarnel";

    PromptFocusWatch(Sink sink, std::function<void(std::function<void()>)> toMain, int32_t ownPid);
    ~PromptFocusWatch();
    PromptFocusWatch(const PromptFocusWatch&) = delete;
    PromptFocusWatch& operator=(const PromptFocusWatch&) = delete;

    // Whether the display could be watched (false on Wayland or without a display).
    bool watching() const { return m_watching.load(); }

    // One observed focus, turned into the keeper's calls (main thread).
    struct Focus {
        bool own = false;
        std::optional<std::string> windowClass;
    };
    void deliver(const Focus& focus);

private:
    void run();

    Sink m_sink;
    std::function<void(std::function<void()>)> m_toMain;
    const int32_t m_ownPid;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::optional<bool> m_lastOwn;
    std::atomic<bool> m_watching { false };
    std::atomic<bool> m_stopping { false };
    int m_wakeFd = -1; // wakes the watch's sleep when it is to stop
    std::thread m_thread;
};

} // namespace tarnel
