#pragma once

#include "platform/JournalRecord.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnel {

// Carries journal records from the thread that reads the journal to a thread of
// its own that consumes them, in runs, so reading and making entries go side by
// side. Records travel by swapping contents, and the runs' buffers go round
// between the two threads, so a long read allocates nothing per record.
class RecordPipe {
public:
    using Consume = std::function<void(JournalRecord& record)>;
    static constexpr size_t RunSize = 256;
    static constexpr size_t Runs = 4;

    explicit RecordPipe(Consume consume);
    ~RecordPipe(); // consumes what was sent, then ends the thread
    RecordPipe(const RecordPipe&) = delete;
    RecordPipe& operator=(const RecordPipe&) = delete;

    // Reading thread: takes the record's contents; waits while every run is full.
    void push(JournalRecord& record);
    // Reading thread: sends what was pushed and waits until all of it is consumed.
    void drain();

private:
    using Run = std::vector<JournalRecord>;
    struct Sent {
        std::unique_ptr<Run> run;
        size_t count = 0;
    };
    void send();
    void work();

    Consume m_consume;
    std::mutex m_lock;
    std::condition_variable m_sent;
    std::condition_variable m_returned;
    std::deque<std::unique_ptr<Run>> m_free;
    std::deque<Sent> m_full;
    bool m_busy = false;
    bool m_closed = false;
    std::unique_ptr<Run> m_filling; // the reading thread's own
    size_t m_count = 0;
    std::thread m_worker;
};

} // namespace tarnel
