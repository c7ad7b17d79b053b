/*
 * Holds stream entries back while the seed read runs, then sends on those the seed did not reach
 * and passes later ones straight to the batcher. One lock guards the switch between the two modes
 * and the drop counts.
 */
#include "logs/LivePipe.h"

namespace tarnel {

LivePipe::LivePipe(LogTime seedEnd, std::shared_ptr<LogBatcher> batcher)
    : m_seedEnd(seedEnd)
    , m_batcher(std::move(batcher))
{
}

void LivePipe::add(LogEntry entry)
{
    {
        std::lock_guard guard(m_lock);
        if (!m_historyDone) {
            if (m_early.size() >= EarlyLimit) {
                for (size_t i = 0; i < EarlyDrop; ++i) {
                    m_dropped.total += 1;
                    if (isProblem(m_early[i].level))
                        m_dropped.problems += 1;
                }
                // The oldest entries go in one block, 20000 held becoming 15000, so the costly
                // shift of the rest comes once in 5000 adds.
                m_early.erase(m_early.begin(), m_early.begin() + EarlyDrop);
            }
            m_early.push_back(std::move(entry));
            return;
        }
    }
    // Called with the lock released, because the batcher may block here until its queue has room.
    m_batcher->add(std::move(entry));
}

void LivePipe::finishSeed()
{
    std::vector<LogEntry> kept;
    {
        std::lock_guard guard(m_lock);
        m_historyDone = true;
        for (auto& entry : m_early) {
            // The seed already read everything before its end; an undated entry is kept.
            if (!entry.date || *entry.date >= m_seedEnd)
                kept.push_back(std::move(entry));
        }
        m_early.clear();
        m_early.shrink_to_fit();
    }
    if (!kept.empty())
        m_batcher->addAll(std::move(kept));
}

LivePipe::Dropped LivePipe::dropped() const
{
    std::lock_guard guard(m_lock);
    return m_dropped;
}

} // namespace tarnel
