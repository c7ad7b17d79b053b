/*
 * Runs timer work on one thread that sleeps until the earliest deadline. Callers change the
 * schedule under the mutex and wake the thread, which then works out its deadline afresh. Due work
 * is gathered under the lock and run without it, one-shots before the repeating handler.
 * Destruction drops one-shots that are not yet due.
 */
#include "sampling/TimerThread.h"

#include <algorithm>

#include <sys/prctl.h>

namespace tarnel {

TimerThread::TimerThread()
    : m_thread([this] { run(); })
{
}

TimerThread::~TimerThread()
{
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void TimerThread::schedule(Nanoseconds first, Nanoseconds period, Nanoseconds leeway, std::function<void()> fire)
{
    {
        std::lock_guard guard(m_mutex);
        // The 1 ms floor keeps the catch-up loop in run() advancing; a zero period would never get
        // past now.
        m_repeating = Repeating { Clock::now() + first, std::max(period, Nanoseconds(1000000)), leeway, std::move(fire) };
    }
    m_wake.notify_all();
}

void TimerThread::after(Nanoseconds delay, std::function<void()> work)
{
    {
        std::lock_guard guard(m_mutex);
        m_oneShots.push_back({ Clock::now() + delay, std::move(work) });
    }
    m_wake.notify_all();
}

void TimerThread::run()
{
    std::unique_lock lock(m_mutex);
    // No real leeway is negative, so the first schedule sets the slack.
    Nanoseconds slack { -1 };
    while (!m_stopping) {
        if (m_repeating && m_repeating->leeway != slack) {
            slack = m_repeating->leeway;
            // Slack belongs to the calling thread, so it is set here; zero would restore the
            // default instead.
            prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(std::max<int64_t>(slack.count(), 1)));
        }
        std::optional<Clock::time_point> next;
        if (m_repeating)
            next = m_repeating->next;
        for (const OneShot& shot : m_oneShots)
            if (!next || shot.at < *next)
                next = shot.at;
        if (!next) {
            m_wake.wait(lock);
            continue;
        }
        if (Clock::now() < *next) {
            m_wake.wait_until(lock, *next);
            continue; // the schedule may have changed meanwhile
        }
        const auto now = Clock::now();
        std::vector<std::function<void()>> due;
        for (auto shot = m_oneShots.begin(); shot != m_oneShots.end();) {
            if (shot->at <= now) {
                due.push_back(std::move(shot->work));
                shot = m_oneShots.erase(shot);
            } else {
                ++shot;
            }
        }
        if (m_repeating && m_repeating->next <= now) {
            // Copied, not moved, since later periods need it. With next at 100 ms, period 10 and
            // now 125, next becomes 130.
            due.push_back(m_repeating->fire);
            // Missed periods are not made up: one firing, then the next on the grid.
            while (m_repeating->next <= now)
                m_repeating->next += m_repeating->period;
        }
        // Handlers may call schedule() or after(), which take this mutex.
        lock.unlock();
        for (auto& work : due)
            work();
        lock.lock();
    }
}

} // namespace tarnel
