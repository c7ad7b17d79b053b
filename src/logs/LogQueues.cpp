#include "logs/LogQueues.h"

#include "base/MainThread.h"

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
    ~MainTimer()
    {
        {
            std::lock_guard guard(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void add(double seconds, std::function<void()> work)
    {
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
            if (first->first > std::chrono::steady_clock::now()) {
                m_wake.wait_until(lock, first->first);
                continue;
            }
            auto work = std::move(first->second);
            m_work.erase(first);
            lock.unlock();
            postToMain(std::move(work));
            lock.lock();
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

    static BackgroundTasks& shared()
    {
        // Never destroyed: tasks may still touch it while the process exits.
        static BackgroundTasks* tasks = [] {
            RunLoop::main(); // made before the handler below, so torn down after it runs
            auto* made = new BackgroundTasks;
            std::atexit([] { BackgroundTasks::shared().drain(); });
            return made;
        }();
        return *tasks;
    }

    void drain()
    {
        std::unique_lock lock(mutex);
        ended.wait_for(lock, std::chrono::seconds(5), [this] { return running == 0; });
    }
};

} // namespace

void postToMainAfter(double seconds, std::function<void()> work)
{
    // Never destroyed, for the same reason.
    static MainTimer* timer = new MainTimer;
    timer->add(seconds, std::move(work));
}

void runInBackground(std::function<void()> work)
{
    auto& tasks = BackgroundTasks::shared();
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
