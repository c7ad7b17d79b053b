#pragma once

#include "logs/LogEntry.h"
#include "logs/LogQueues.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tarnel {

// Collects entries from background threads and hands them to the main thread in
// batches: the first entry after a quiet moment schedules one delivery shortly after,
// and whatever arrives until then travels with it.
class LogBatcher : public std::enable_shared_from_this<LogBatcher> {
public:
    using Deliver = std::function<void(std::vector<LogEntry>)>;
    static constexpr double Interval = 0.3;
    static constexpr size_t LargeBatch = 300;
    // Entries held for the main thread at most. A producer that reaches it asks for a
    // delivery at once and waits for it, so a flood costs time, never memory. Each
    // entry in flight costs as much as one kept in the window, so the bound stays
    // well below the window's own size.
    static constexpr size_t PendingLimit = 1024;

    // `schedule` defaults to the main queue's timer.
    static std::shared_ptr<LogBatcher> make(Deliver deliver, DelayedMainPoster schedule = {});

    void add(LogEntry entry);
    void addAll(std::vector<LogEntry> entries);
    // Main thread: delivers what is pending (also called directly at the end of a read).
    void flush();
    void cancel();

    size_t lastBatch() const;
    // True on the main thread while `deliver` runs for a batch taken because a producer
    // reached PendingLimit and waits to add more: another delivery surely follows.
    static bool deliveringFlood();
    bool isCancelled() const;

private:
    LogBatcher(Deliver deliver, DelayedMainPoster schedule);
    void scheduleIfNeeded(std::unique_lock<std::mutex>& lock);
    void waitForRoom(std::unique_lock<std::mutex>& lock);
    // Delivers what is pending; `timer`: this is the queued delayed delivery.
    void take(bool timer);

    mutable std::mutex m_lock;
    std::condition_variable m_taken;
    std::vector<LogEntry> m_pending;
    bool m_scheduled = false; // a delayed delivery is queued and has not run
    bool m_urgent = false; // a delivery without delay is queued
    bool m_cancelled = false;
    size_t m_lastBatch = 0;
    Deliver m_deliver;
    DelayedMainPoster m_schedule;
};

} // namespace tarnel
