#pragma once

#include "sampling/SamplerTimer.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tarnel {

// A SamplerTimer on one thread of its own. The leeway becomes the thread's
// timer slack, so the kernel may fold its wake-ups into others.
class TimerThread final : public SamplerTimer {
public:
    TimerThread();
    ~TimerThread() override; // stops the thread; a handler in progress finishes first
    TimerThread(const TimerThread&) = delete;
    TimerThread& operator=(const TimerThread&) = delete;

    void schedule(Nanoseconds first, Nanoseconds period, Nanoseconds leeway, std::function<void()> fire) override;
    void after(Nanoseconds delay, std::function<void()> work) override;

private:
    using Clock = std::chrono::steady_clock;
    struct Repeating {
        Clock::time_point next;
        Nanoseconds period;
        Nanoseconds leeway;
        std::function<void()> fire;
    };
    struct OneShot {
        Clock::time_point at;
        std::function<void()> work;
    };
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Repeating> m_repeating;
    std::vector<OneShot> m_oneShots;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace tarnel
