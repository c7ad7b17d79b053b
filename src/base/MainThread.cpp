#include "base/MainThread.h"

namespace tarnel {
namespace {

std::mutex posterMutex;

MainThreadPoster& poster()
{
    static MainThreadPoster current;
    return current;
}

} // namespace

void postToMain(std::function<void()> work)
{
    MainThreadPoster current;
    {
        std::lock_guard lock(posterMutex);
        current = poster();
    }
    if (current)
        current(std::move(work));
    else
        RunLoop::main().post(std::move(work));
}

void setMainThreadPoster(MainThreadPoster newPoster)
{
    std::lock_guard lock(posterMutex);
    poster() = std::move(newPoster);
}

RunLoop& RunLoop::main()
{
    static RunLoop loop;
    return loop;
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
