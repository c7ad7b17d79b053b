#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace tarnel {

// What drives a countdown: one tick a second until stopped. The sheet owns the
// one ticker it counts with; tests hand a ticker they fire themselves.
class CountdownTicker {
public:
    virtual ~CountdownTicker() = default;
    // Starts ticking (again from a full second), replacing any earlier callback.
    virtual void start(std::function<void()> onTick) = 0;
    virtual void stop() = 0;

    // A one-second QTimer.
    static std::unique_ptr<CountdownTicker> timer();
};

// The five seconds before a permanent deletion. One countdown exists at a time:
// starting again restarts at five, stopping drops the count and the ticker's
// callback, and only five full ticks with no stop in between report that the
// deletion may begin. A ticker that is gone (its owner closed) never ticks.
class RemovalCountdown {
public:
    static constexpr int Seconds = 5;

    explicit RemovalCountdown(std::unique_ptr<CountdownTicker> ticker);
    ~RemovalCountdown();
    RemovalCountdown(const RemovalCountdown&) = delete;
    RemovalCountdown& operator=(const RemovalCountdown&) = delete;

    // elapsed: the count reached zero; changed: after each tick, stop and start.
    void setCallbacks(std::function<void()> changed, std::function<void()> elapsed);
    void start();
    void stop();
    bool running() const { return m_left.has_value(); }
    std::optional<int> secondsLeft() const { return m_left; }

private:
    void tick();

    std::unique_ptr<CountdownTicker> m_ticker;
    std::optional<int> m_left;
    std::function<void()> m_changed;
    std::function<void()> m_elapsed;
};

} // namespace tarnel
