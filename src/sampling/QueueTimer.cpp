#include "sampling/QueueTimer.h"

#include <algorithm>
#include <mutex>

#include <sys/prctl.h>

namespace tarnel {

struct QueueTimer::State {
    explicit State(SerialQueue& owner)
        : queue(owner)
    {
    }
    SerialQueue& queue;
    std::mutex mutex; // guards the fields below: schedule() may come from any thread
    uint64_t generation = 0; // a new schedule leaves the firings of the old one behind
    Nanoseconds period { 0 };
    std::function<void()> fire;
};

QueueTimer::QueueTimer(SerialQueue& queue)
    : m_queue(queue)
    , m_state(std::make_shared<State>(queue))
{
}

QueueTimer::~QueueTimer()
{
    std::lock_guard guard(m_state->mutex);
    ++m_state->generation;
    m_state->fire = nullptr;
}

void QueueTimer::schedule(Nanoseconds first, Nanoseconds period, Nanoseconds leeway, std::function<void()> fire)
{
    uint64_t generation = 0;
    {
        std::lock_guard guard(m_state->mutex);
        generation = ++m_state->generation;
        m_state->period = std::max(period, Nanoseconds(1000000));
        m_state->fire = std::move(fire);
    }
    // The slack is the thread's own: set it there, ahead of the first firing.
    m_queue.async([slack = std::max<int64_t>(leeway.count(), 1)] {
        prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack));
    });
    arm(m_state, generation, SerialQueue::Clock::now() + first);
}

void QueueTimer::arm(const std::shared_ptr<State>& state, uint64_t generation, SerialQueue::Clock::time_point at)
{
    state->queue.asyncAt(at, [weak = std::weak_ptr<State>(state), generation, at] {
        const auto state = weak.lock();
        if (!state)
            return;
        std::function<void()> fire;
        Nanoseconds period { 0 };
        {
            std::lock_guard guard(state->mutex);
            if (state->generation != generation)
                return;
            fire = state->fire;
            period = state->period;
        }
        // Missed periods are not made up: one firing, then the next on the grid.
        const auto now = SerialQueue::Clock::now();
        auto next = at + period;
        if (next <= now)
            next += period * ((now - next) / period + 1);
        arm(state, generation, next);
        if (fire)
            fire();
    });
}

void QueueTimer::after(Nanoseconds delay, std::function<void()> work)
{
    m_queue.asyncAt(SerialQueue::Clock::now() + delay,
        [weak = std::weak_ptr<State>(m_state), work = std::move(work)] {
            if (weak.lock())
                work();
        });
}

} // namespace tarnel
