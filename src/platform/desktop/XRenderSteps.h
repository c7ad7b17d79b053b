#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace tarnel {

// A small picture moved over an opaque backdrop straight on an X window, composited by the X
// server (the RENDER extension) on the program's display connection. The backdrop goes to the
// server once after each change and every frame once in all; a step is then three requests of a
// few dozen bytes, where a paint on our side would draw the step and send all of its pixels. A
// step is put together off screen and shown in one copy, so the window never shows the backdrop
// without the picture.
//
// Off X11 (Wayland, offscreen), without RENDER, on a server whose pixels are not laid out as
// ours, or on a window of another depth than 24 bits (a translucent one), it draws nothing and
// says so: the caller then paints the step itself.
//
// Where the server has Present, steps that are known ahead (a walk planned by time) can be queued
// with it instead, each in a picture of its own shown at the vertical blank of its time, so the
// program need not wake for each. The server's events (on a queue of their own, outside Qt's event
// loop) are asked for only to learn the blanks' rate and clock and, every few seconds, to check
// that clock: a picture is drawn into again once the clock has its blank well past, so the server
// never wakes the program for a step. A server whose Present fails or stays silent gets steps one
// by one.
class XRenderSteps {
public:
    // Whether steps ahead may be queued with the server's Present extension, how many of its
    // events are listened to (none: all; a server that stops answering is taken for one where
    // Present fails), how many pictures may be queued at once and how far apart the clock is
    // checked.
    struct PresentUse {
        bool allowed = true;
        std::optional<int> eventsHeard;
        std::size_t pictures = 64;
        double checkSeconds = 5.0;
    };

    XRenderSteps();
    explicit XRenderSteps(PresentUse present);
    ~XRenderSteps();
    XRenderSteps(const XRenderSteps&) = delete;
    XRenderSteps& operator=(const XRenderSteps&) = delete;

    // Sends `backdrop` (opaque, device pixels) at the next step, in place of the last one.
    void changeBackdrop() { m_backdropSent = false; }
    // Whether the next step on `window` sends the backdrop (it changed, or the window did): the
    // other steps read none and may pass a null one.
    bool wantsBackdrop(uint32_t window) const;

    // Shows `area` of the backdrop at `origin` of the X window `window` (device pixels), with
    // `frame` (premultiplied; known to the server by `frameKey`) placed at `frameAt` of the
    // backdrop over it and cut to `frameClip`; a null frame shows the backdrop alone. `backdrop`
    // is read only when it was changed since the last step. False when this cannot be drawn
    // here, and nothing was.
    bool step(uint32_t window, QPoint origin, const QRect& area, const QImage& backdrop, const QImage& frame,
        qint64 frameKey, QPoint frameAt, const QRect& frameClip);

    // How many frames the server holds.
    int framesHeld() const;
    // How many of the server's Present events were heard.
    int presentEvents() const;

    // A step ahead: at `at` (seconds on CLOCK_MONOTONIC), `frame` at `frameAt` of the backdrop,
    // cut to `frameClip`, as step() takes them.
    struct Ahead {
        double at = 0;
        QImage frame;
        qint64 frameKey = 0;
        QPoint frameAt;
        QRect frameClip;
    };
    // Puts each step together with `area` of the backdrop in a picture of its own and has the
    // server show it at `origin` of `window` at the vertical blank nearest its time, replacing
    // whatever was queued for that blank. How many steps were queued, from the first: none where
    // Present is missing, has failed or has not yet told its rate; the rest are left to step().
    int queue(uint32_t window, QPoint origin, const QRect& area, const QImage& backdrop, const std::vector<Ahead>& steps);
    // No step queued so far shows from now on.
    void dropQueued();
    // Whether steps are queued that have not shown yet.
    bool queued();
    // Whether queue() can take steps on `window` now (false once Present failed there).
    bool canQueue(uint32_t window);

private:
    struct Server;
    bool prepare(uint32_t window, const QImage& backdrop);

    PresentUse m_presentUse;
    std::unique_ptr<Server> m_server;
    bool m_backdropSent = false;
};

} // namespace tarnel
