#pragma once

#include "logs/LogBatcher.h"
#include "logs/LogEntry.h"

#include <memory>
#include <mutex>
#include <vector>

namespace tarnel {

// Joins the seed read of a live read to its stream: stream entries wait until the
// seed has ended, and then only those the seed did not cover go on.
class LivePipe {
public:
    static constexpr size_t EarlyLimit = 20000;
    static constexpr size_t EarlyDrop = 5000;

    struct Dropped {
        int64_t total = 0;
        int64_t problems = 0;
    };

    LivePipe(LogTime seedEnd, std::shared_ptr<LogBatcher> batcher);

    // Stream thread.
    void add(LogEntry entry);
    // Seed thread, once its run has returned.
    void finishSeed();
    // Stream entries that the bound on held entries threw away, counted so the
    // window never claims to hold every problem when it does not.
    Dropped dropped() const;

    LogTime seedEnd() const { return m_seedEnd; }

private:
    mutable std::mutex m_lock;
    bool m_historyDone = false;
    std::vector<LogEntry> m_early;
    Dropped m_dropped;
    LogTime m_seedEnd;
    std::shared_ptr<LogBatcher> m_batcher;
};

} // namespace tarnel
