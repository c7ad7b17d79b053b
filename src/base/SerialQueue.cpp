/*
 * Runs closures one at a time on a single worker thread. async() and asyncAt() store work under
 * m_mutex and wake the worker, which moves timed work to the end of m_work once it is due and runs
 * from the front. shutdown() sets m_stopping, after which new work is refused and the worker
 * leaves when m_work is empty.
 */
#include "base/SerialQueue.h"

#include <pthread.h>

namespace tarnel {

SerialQueue::SerialQueue(std::string label)
    : m_label(std::move(label))
{
    m_thread = std::thread([this] { run(); });
    // Thread names are limited to 15 bytes; the tail of a dotted label says most.
    std::string name = m_label.size() > 15 ? m_label.substr(m_label.size() - 15) : m_label;
    pthread_setname_np(m_thread.native_handle(), name.c_str());
}

SerialQueue::~SerialQueue()
{
    shutdown();
}

bool SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        m_work.push_back(std::move(work));
    }
    m_wake.notify_one();
    return true;
}

bool SerialQueue::asyncAt(Clock::time_point at, std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        m_timed.emplace(at, std::move(work));
    }
    m_wake.notify_one();
    return true;
}

void SerialQueue::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    // A thread cannot join itself, so when queued work calls this, the worker only sees the flag
    // and ends once it is back in run().
    if (m_thread.joinable() && !isCurrent())
        m_thread.join();
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                const auto now = Clock::now();
                while (!m_timed.empty() && m_timed.begin()->first <= now) {
                    m_work.push_back(std::move(m_timed.begin()->second));
                    m_timed.erase(m_timed.begin());
                }
                // Tested before m_stopping, so work queued ahead of shutdown() still runs.
                if (!m_work.empty())
                    break;
                if (m_stopping)
                    return;
                // A wake-up only restarts the loop, which reads the earliest time again, so a
                // newly added earlier timer shortens the wait.
                if (m_timed.empty())
                    m_wake.wait(lock);
                else
                    m_wake.wait_until(lock, m_timed.begin()->first);
            }
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        // The lock is released by now, so the work may itself call async() or asyncAt().
        work();
    }
}

} // namespace tarnel
