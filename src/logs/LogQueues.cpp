#include "logs/LogQueues.h"

#include "base/MainThread.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace tarnel {
namespace {

class MainTimer {
public:
    MainTimer()
        : m_thread([this] { loop(); })
    {
    }
    // At exit: work not yet due is dropped, and nothing more reaches the main queue.
    void stop()
    {
        {
            std::lock_guard guard(m_mutex);
            m_stopping = true;
            m_work.clear();
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void add(double seconds, std::function<void()> work)
    {
        if (seconds <= 0) {
            postToMain(std::move(work));
            return;
        }
        const auto due = std::chrono::steady_clock::now()
            + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        {
            std::lock_guard guard(m_mutex);
            m_work.emplace(due, std::move(work));
        }
        m_wake.notify_all();
    }

private:
    void loop()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            if (m_work.empty()) {
                m_wake.wait(lock);
                continue;
            }
            auto first = m_work.begin();
            const auto due = first->first; // a copy: the entry may go while we wait
            if (due > std::chrono::steady_clock::now()) {
                m_wake.wait_until(lock, due);
                continue;
            }
            auto work = std::move(first->second);
            m_work.erase(first);
            postToMain(std::move(work)); // under the lock, so stop() cannot pass it
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_work;
    bool m_stopping = false;
    std::thread m_thread;
};


// Background tasks still running when the process exits would hand their results
// to a main queue that is being torn down; exit waits a moment for them to end.
struct BackgroundTasks {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;

    void drain()
    {
        std::unique_lock lock(mutex);
        ended.wait_for(lock, std::chrono::seconds(5), [this] { return running == 0; });
    }
};

// Made once, never destroyed: threads may still touch them while the process exits.
struct Queues {
    MainTimer* timer = nullptr;
    BackgroundTasks* tasks = nullptr;

    static Queues& shared()
    {
        static Queues* queues = [] {
            // The main queue and its hand-off are made first, so the exit handler
            // below runs before they are torn down.
            postToMain([] { });
            // So is the JSON parser's chosen implementation, a lazily made static
            // that reads in progress call into: made after the handler, it would be
            // destroyed before the handler waits for those reads.
            (void)simdjson::get_active_implementation()->name();
            auto* made = new Queues { new MainTimer, new BackgroundTasks };
            std::atexit([] {
                Queues::shared().timer->stop();
                Queues::shared().tasks->drain();
            });
            return made;
        }();
        return *queues;
    }
};

} // namespace

void postToMainAfter(double seconds, std::function<void()> work)
{
    Queues::shared().timer->add(seconds, std::move(work));
}

void runInBackground(std::function<void()> work)
{
    auto& tasks = *Queues::shared().tasks;
    {
        std::lock_guard lock(tasks.mutex);
        ++tasks.running;
    }
    std::thread([&tasks, work = std::move(work)]() mutable {
        work();
        work = nullptr; // what the task held goes before it counts as ended
        std::lock_guard lock(tasks.mutex);
        --tasks.running;
        tasks.ended.notify_all();
    }).detach();
}


} // namespace tarnel
