/*
 * Hands records to a worker thread in a fixed set of buffers that go round from `m_free` through
 * `m_filling` and `m_full` and back. `m_lock` guards the two queues and both flags, while
 * `m_filling` and `m_count` are used without it, so `push`, `drain` and destruction must not
 * overlap.
 */
#include "logs/RecordPipe.h"

namespace tarnel {

RecordPipe::RecordPipe(Consume consume)
    : m_consume(std::move(consume))
{
    for (size_t i = 0; i < Runs; ++i)
        m_free.push_back(std::make_unique<Run>(RunSize));
    m_worker = std::thread([this] { work(); });
}

RecordPipe::~RecordPipe()
{
    send();
    {
        std::lock_guard guard(m_lock);
        m_closed = true;
    }
    m_sent.notify_all();
    m_worker.join();
}

// The swap leaves the slot's former contents in `record`, which may be an old record that was
// already consumed.
void RecordPipe::push(JournalRecord& record)
{
    if (!m_filling) {
        std::unique_lock lock(m_lock);
        m_returned.wait(lock, [&] { return !m_free.empty(); });
        m_filling = std::move(m_free.front());
        m_free.pop_front();
        m_count = 0;
    }
    (*m_filling)[m_count++].swap(record);
    if (m_count == RunSize)
        send();
}

void RecordPipe::send()
{
    if (!m_filling)
        return;
    if (m_count == 0) {
        std::lock_guard guard(m_lock);
        m_free.push_back(std::move(m_filling));
        return;
    }
    {
        std::lock_guard guard(m_lock);
        m_full.push_back({ std::move(m_filling), m_count });
    }
    m_count = 0;
    m_sent.notify_one();
}

void RecordPipe::drain()
{
    send();
    std::unique_lock lock(m_lock);
    m_returned.wait(lock, [&] { return m_full.empty() && !m_busy; });
}

void RecordPipe::work()
{
    for (;;) {
        Sent sent;
        {
            std::unique_lock lock(m_lock);
            m_sent.wait(lock, [&] { return !m_full.empty() || m_closed; });
            if (m_full.empty())
                return;
            sent = std::move(m_full.front());
            m_full.pop_front();
            // Set under the same lock as the pop; otherwise `drain` could see an empty queue while
            // this run is still being consumed.
            m_busy = true;
        }
        for (size_t i = 0; i < sent.count; ++i)
            m_consume((*sent.run)[i]);
        {
            std::lock_guard guard(m_lock);
            m_free.push_back(std::move(sent.run));
            m_busy = false;
        }
        m_returned.notify_all();
    }
}

} // namespace tarnel
