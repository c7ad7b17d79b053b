#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tarnel {

using MainThreadPoster = std::function<void(std::function<void()>)>;

// Hands a closure to the main thread. In the application the poster is Qt's
// event loop; in the core, the command line and tests it is RunLoop::main().
void postToMain(std::function<void()> work);

// Replaces the poster (the application installs Qt's); an empty one restores the run loop.
void setMainThreadPoster(MainThreadPoster poster);

// A plain run loop for processes without Qt's event loop; tests pump it.
class RunLoop {
public:
    static RunLoop& main();

    void post(std::function<void()> work);

    // Runs everything posted so far (and what that posts); returns how many ran.
    int runPending();

    // Runs posted work until done() holds or the time runs out; returns done().
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_work;
};

} // namespace tarnel
