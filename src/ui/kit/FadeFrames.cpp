#include "ui/kit/FadeFrames.h"

#include <algorithm>
#include <utility>

namespace tarnel {

FadeFrames& FadeFrames::shared()
{
    static auto* frames = new FadeFrames;
    return *frames;
}

FadeFrames::FadeFrames()
{
    m_timer.setInterval(FrameMilliseconds);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FadeFrames::frame);
}

void FadeFrames::start(QObject* owner, std::function<void(double)> step)
{
    auto found = std::find_if(m_fades.begin(), m_fades.end(), [owner](const Fade& fade) { return fade.owner == owner; });
    if (found == m_fades.end()) {
        m_fades.push_back({ owner, {}, {} });
        found = m_fades.end() - 1;
    }
    found->clock.start();
    found->step = std::move(step);
    if (!m_timer.isActive())
        m_timer.start();
    const auto first = found->step; // a step may start other fades
    first(progressOf(found->clock));
}

void FadeFrames::remove(QObject* owner)
{
    std::erase_if(m_fades, [owner](const Fade& fade) { return !fade.owner || fade.owner == owner; });
    if (m_fades.empty())
        settle();
}

void FadeFrames::whenSettled(QObject* receiver, std::function<void()> settled)
{
    if (!running() || !receiver)
        return;
    for (auto& [waiting, call] : m_waiting)
        if (waiting == receiver) {
            call = std::move(settled);
            return;
        }
    m_waiting.emplace_back(receiver, std::move(settled));
}

std::vector<QObject*> FadeFrames::fading() const
{
    std::vector<QObject*> owners;
    for (const Fade& fade : m_fades)
        if (fade.owner)
            owners.push_back(fade.owner);
    return owners;
}

void FadeFrames::settle()
{
    m_timer.stop();
    // A call may start fades (and ask again): it runs on what was waiting before.
    auto waiting = std::exchange(m_waiting, {});
    for (auto& [receiver, call] : waiting)
        if (receiver && call)
            call();
}

double FadeFrames::progressOf(const QElapsedTimer& clock) const
{
    // The first frame is the one that started it; within half a frame of its
    // end a fade is done, as the next frame would come after it.
    const qint64 elapsed = clock.elapsed() + FrameMilliseconds;
    if (elapsed + FrameMilliseconds / 2 >= FadeMilliseconds)
        return 1.0;
    return std::clamp(double(elapsed) / FadeMilliseconds, 0.0, 1.0);
}

double FadeFrames::progress(const QObject* owner) const
{
    for (const Fade& fade : m_fades)
        if (fade.owner == owner)
            return progressOf(fade.clock);
    return 1.0;
}

void FadeFrames::frame()
{
    // A step may start or end fades: it runs on a copy, and only the fades
    // that ended (or lost their owner) are dropped afterwards.
    std::vector<std::pair<QPointer<QObject>, double>> due;
    due.reserve(m_fades.size());
    for (const Fade& fade : m_fades)
        due.emplace_back(fade.owner, progressOf(fade.clock));
    for (const auto& [owner, progress] : due) {
        if (!owner)
            continue;
        auto found = std::find_if(m_fades.begin(), m_fades.end(), [&](const Fade& fade) { return fade.owner == owner; });
        if (found == m_fades.end())
            continue;
        const auto step = found->step;
        if (progress >= 1.0)
            m_fades.erase(found);
        if (step)
            step(progress);
    }
    std::erase_if(m_fades, [](const Fade& fade) { return !fade.owner; });
    if (m_fades.empty())
        settle();
}

} // namespace tarnel
