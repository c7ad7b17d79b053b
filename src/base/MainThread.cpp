#include "base/MainThread.h"

#include <shared_mutex>
#include <utility>

namespace tarnel {
namespace {

// Never destroyed: worker threads that outlive main() may still post while the
// process exits, and must not find the poster or its lock torn down.
std::shared_mutex& posterMutex()
{
    static auto* mutex = new std::shared_mutex;
    return *mutex;
}

MainThreadPoster& poster()
{
    static auto* current = new MainThreadPoster;
    return *current;
}

} // namespace

void postToMain(std::function<void()> work)
{
    // The poster is called under the lock, so once setMainThreadPoster() has
    // replaced it no thread is still handing work to the old one (whose event
    // loop may be about to go).
    std::shared_lock lock(posterMutex());
    if (const MainThreadPoster& current = poster())
        current(std::move(work));
    else
        RunLoop::main().post(std::move(work));
}

void setMainThreadPoster(MainThreadPoster newPoster)
{
    MainThreadPoster old;
    {
        std::unique_lock lock(posterMutex());
        old = std::exchange(poster(), std::move(newPoster));
    }
}

RunLoop& RunLoop::main()
{
    // Never destroyed, for the same reason as the poster: work posted during exit
    // stays queued instead of reaching a torn-down queue.
    static auto* loop = new RunLoop;
    return *loop;
}

void RunLoop::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
    }
    m_posted.notify_all();
}

int RunLoop::runPending()
{
    int ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(m_mutex);
            if (m_work.empty())
                return ran;
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        work();
        ++ran;
    }
}

bool RunLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        runPending();
        if (done())
            return true;
        std::unique_lock lock(m_mutex);
        if (!m_posted.wait_until(lock, deadline, [this] { return !m_work.empty(); }))
            return done();
    }
}

} // namespace tarnel
