#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace tarnel {

// One worker thread that runs submitted work in submission order.
// Work submitted after shutdown() is dropped; shutdown() finishes what was queued.
class SerialQueue {
public:
    using Clock = std::chrono::steady_clock;

    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return m_label; }

    // Queues the work; returns false when the queue was shut down.
    bool async(std::function<void()> work);
    // Queues the work once `at` has come, behind the work queued by then. The
    // queue's own thread sleeps until it is due, so a timer on the queue wakes
    // no other thread. Timed work not yet due at shutdown() is dropped.
    bool asyncAt(Clock::time_point at, std::function<void()> work);

    // Runs the work on the queue and waits for its result. Called from the
    // queue's own thread it runs inline, so it cannot deadlock on itself.
    template <typename F>
    auto sync(F&& work) -> std::invoke_result_t<F>;

    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // Runs what is queued, then stops the worker. Safe to call more than once.
    void shutdown();

private:
    void run();

    std::string m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_work;
    std::multimap<Clock::time_point, std::function<void()>> m_timed; // equal times keep their order
    bool m_stopping = false;
    std::thread m_thread;
};

template <typename F>
auto SerialQueue::sync(F&& work) -> std::invoke_result_t<F>
{
    using Result = std::invoke_result_t<F>;
    if (isCurrent())
        return work();
    auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(work));
    auto result = task->get_future();
    if (!async([task] { (*task)(); }))
        (*task)(); // the worker is gone: run on the caller rather than never
    return result.get();
}

} // namespace tarnel
