#pragma once

#include "base/SerialQueue.h"
#include "sampling/SamplerTimer.h"

#include <memory>

namespace tarnel {

// A SamplerTimer whose handlers run on the queue they hand their work to: the
// queue's thread sleeps until the next firing itself, so a tick wakes one
// thread, not a timer thread and then the queue's. The leeway becomes that
// thread's timer slack, so the kernel may fold its wake-ups into others.
// The queue must outlive the timer; work still waiting on it when the timer
// goes does nothing.
class QueueTimer final : public SamplerTimer {
public:
    explicit QueueTimer(SerialQueue& queue);
    ~QueueTimer() override;
    QueueTimer(const QueueTimer&) = delete;
    QueueTimer& operator=(const QueueTimer&) = delete;

    void schedule(Nanoseconds first, Nanoseconds period, Nanoseconds leeway, std::function<void()> fire) override;
    void after(Nanoseconds delay, std::function<void()> work) override;

private:
    struct State;
    static void arm(const std::shared_ptr<State>& state, uint64_t generation, SerialQueue::Clock::time_point at);

    SerialQueue& m_queue;
    std::shared_ptr<State> m_state;
};

} // namespace tarnel
