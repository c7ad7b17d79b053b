#include "logs/LogQueues.h"

#include "base/MainThread.h"

#include <chrono>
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

} // namespace

void postToMainAfter(double seconds, std::function<void()> work)
{
    static MainTimer timer;
    timer.add(seconds, std::move(work));
}

void runInBackground(std::function<void()> work) { std::thread(std::move(work)).detach(); }

} // namespace tarnel
