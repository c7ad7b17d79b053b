/*
 * Queues entries from producer threads under one lock and hands them over in batches through
 * posted callbacks. Adding waits for room, appends and makes sure a delayed take is queued; the
 * take swaps the queue out, wakes waiting producers and delivers with the lock released. After a
 * cancel, adds store nothing.
 */
#include "logs/LogBatcher.h"

namespace tarnel {

std::shared_ptr<LogBatcher> LogBatcher::make(Deliver deliver, DelayedMainPoster schedule)
{
    if (!schedule)
        schedule = postToMainAfter;
    return std::shared_ptr<LogBatcher>(new LogBatcher(std::move(deliver), std::move(schedule)));
}

LogBatcher::LogBatcher(Deliver deliver, DelayedMainPoster schedule)
    : m_deliver(std::move(deliver))
    , m_schedule(std::move(schedule))
{
}

void LogBatcher::waitForRoom(std::unique_lock<std::mutex>& lock)
{
    // The first producer to find the queue full posts a flush without delay; others see m_urgent
    // and just wait. Call this off the thread that runs posted flushes, or the wait holds up the
    // very flush that would end it.
    while (!m_cancelled && m_pending.size() >= PendingLimit) {
        if (!m_urgent) {
            m_urgent = true;
            // The flush takes this same lock, so it is released in case the poster runs the
            // callback at once; the loop then tests the queue again.
            lock.unlock();
            m_schedule(0, [self = shared_from_this()] { self->flush(); });
            lock.lock();
            continue;
        }
        m_taken.wait(lock);
    }
}

void LogBatcher::add(LogEntry entry)
{
    std::unique_lock lock(m_lock);
    waitForRoom(lock);
    if (m_cancelled)
        return;
    m_pending.push_back(std::move(entry));
    scheduleIfNeeded(lock);
}

void LogBatcher::addAll(std::vector<LogEntry> entries)
{
    std::unique_lock lock(m_lock);
    // Room is asked for once per batch, so a long one can pass PendingLimit: 1023 pending plus 500
    // gives 1523.
    waitForRoom(lock);
    if (m_cancelled)
        return;
    if (m_pending.empty())
        m_pending = std::move(entries);
    else
        m_pending.insert(m_pending.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    scheduleIfNeeded(lock);
}

void LogBatcher::scheduleIfNeeded(std::unique_lock<std::mutex>& lock)
{
    if (m_scheduled || m_pending.empty())
        return;
    m_scheduled = true;
    // After a batch of 301 the next delay is 0.9 seconds, after 300 it is 0.3.
    const double delay = m_lastBatch > LargeBatch ? 3 * Interval : Interval;
    lock.unlock();
    // The queued flush keeps the batcher alive until it has run. Deliveries taken
    // before it (a flood, the end of a read) leave it queued, so one timer at most
    // is ever waiting.
    m_schedule(delay, [self = shared_from_this()] { self->take(true); });
}

namespace {
thread_local bool floodDelivery = false;
}

bool LogBatcher::deliveringFlood() { return floodDelivery; }

void LogBatcher::flush() { take(false); }

void LogBatcher::take(bool timer)
{
    std::vector<LogEntry> batch;
    bool cancelled = false;
    bool flood = false;
    {
        std::lock_guard guard(m_lock);
        flood = m_urgent;
        batch.swap(m_pending);
        if (timer)
            m_scheduled = false;
        m_urgent = false;
        m_lastBatch = batch.size();
        cancelled = m_cancelled;
    }
    m_taken.notify_all();
    if (!batch.empty() && !cancelled) {
        floodDelivery = flood;
        m_deliver(std::move(batch));
        floodDelivery = false;
    }
}

void LogBatcher::cancel()
{
    {
        std::lock_guard guard(m_lock);
        m_cancelled = true;
        m_pending.clear();
    }
    m_taken.notify_all();
}

size_t LogBatcher::lastBatch() const
{
    std::lock_guard guard(m_lock);
    return m_lastBatch;
}

bool LogBatcher::isCancelled() const
{
    std::lock_guard guard(m_lock);
    return m_cancelled;
}

} // namespace tarnel
