/*
 * Counts five seconds down on a ticker handed in by the owner and reports when they have passed.
 * start() gives the ticker a callback into tick(), which lowers the count until the last tick
 * stops the ticker and calls elapsed. The optional count doubles as the running state: empty means
 * idle.
 */
#include "ui/storage/RemovalCountdown.h"

#include <QTimer>

namespace tarnel {
namespace {

class TimerTicker : public CountdownTicker {
public:
    TimerTicker()
    {
        m_timer.setInterval(1000);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_onTick)
                m_onTick();
        });
    }
    void start(std::function<void()> onTick) override
    {
        m_onTick = std::move(onTick);
        m_timer.start();
    }
    void stop() override
    {
        m_timer.stop();
        m_onTick = nullptr;
    }

private:
    QTimer m_timer;
    std::function<void()> m_onTick;
};

} // namespace

std::unique_ptr<CountdownTicker> CountdownTicker::timer() { return std::make_unique<TimerTicker>(); }

RemovalCountdown::RemovalCountdown(std::unique_ptr<CountdownTicker> ticker)
    : m_ticker(std::move(ticker))
{
}

RemovalCountdown::~RemovalCountdown()
{
    // The ticker's callback holds a bare pointer to this object, so it is dropped before the
    // members go.
    if (m_ticker)
        m_ticker->stop();
}

void RemovalCountdown::setCallbacks(std::function<void()> changed, std::function<void()> elapsed)
{
    m_changed = std::move(changed);
    m_elapsed = std::move(elapsed);
}

void RemovalCountdown::start()
{
    // Restarting replaces the ticker's callback and its second, so an earlier
    // countdown can never tick into this one.
    m_left = Seconds;
    m_ticker->start([this] { tick(); });
    if (m_changed)
        m_changed();
}

void RemovalCountdown::stop()
{
    m_ticker->stop();
    if (!m_left)
        return;
    m_left.reset();
    if (m_changed)
        m_changed();
}

void RemovalCountdown::tick()
{
    if (!m_left)
        return;
    // Four ticks take 5 down to 1, and the fifth ends the count, so 0 is never shown.
    if (*m_left > 1) {
        *m_left -= 1;
        if (m_changed)
            m_changed();
        return;
    }
    m_ticker->stop();
    // Cleared before the callbacks, so they already find running() false.
    m_left.reset();
    if (m_changed)
        m_changed();
    if (m_elapsed)
        m_elapsed();
}

} // namespace tarnel
