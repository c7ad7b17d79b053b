#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace tarnel {

// The one clock of every figure's cross-fade. The figures of a page change on
// the same sample, so their fades share frames: a page wakes the main thread a
// few times a sample, however many figures (and kinds of figure) it shows.
// A fade runs for FadeMilliseconds in frames FrameMilliseconds apart. Its
// first frame is painted with the change that started it (one frame's way in,
// not a frame that shows nothing new), and the frame nearest its end closes
// it, so fades started a moment apart on one sample end on the same frame.
// How opaque the outgoing and the incoming drawing are at a fade's `progress` (0…1): the
// old one goes during the first half and the new one comes during the second, so no frame
// shows two figures over each other.
struct FadeOpacities {
    double outgoing = 0;
    double incoming = 1;
};
inline FadeOpacities fadeOpacities(double progress)
{
    return { std::clamp(1.0 - 2.0 * progress, 0.0, 1.0), std::clamp(2.0 * progress - 1.0, 0.0, 1.0) };
}

class FadeFrames : public QObject {
public:
    static constexpr int FadeMilliseconds = 200;
    // Three frames a fade: one wake-up of the main thread fewer a sample than at twenty a second.
    static constexpr int FrameMilliseconds = FadeMilliseconds / 3;

    static FadeFrames& shared();

    // Starts (or starts again) `owner`'s fade: `step` gets the linear progress
    // at once (the first frame) and at each frame after, and 1 exactly once at
    // the last. It stops with `owner`'s destruction or remove().
    void start(QObject* owner, std::function<void(double)> step);
    void remove(QObject* owner);
    // The linear progress `owner`'s fade has reached now; 1 when none runs.
    double progress(const QObject* owner) const;
    bool running() const { return m_timer.isActive(); }
    // Calls `settled` once, on the frame that ends the last running fade (or
    // when the fades are removed); nothing when none runs. Dropped with
    // `receiver`; a receiver waits once however often it asks.
    void whenSettled(QObject* receiver, std::function<void()> settled);
    // The owners of the fades that run now.
    std::vector<QObject*> fading() const;

private:
    FadeFrames();
    void frame();
    double progressOf(const QElapsedTimer& clock) const;

    struct Fade {
        QPointer<QObject> owner;
        QElapsedTimer clock;
        std::function<void(double)> step;
    };
    void settle();

    QTimer m_timer;
    std::vector<Fade> m_fades;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_waiting;
};

} // namespace tarnel
