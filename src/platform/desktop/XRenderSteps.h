#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <memory>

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
class XRenderSteps {
public:
    XRenderSteps();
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

private:
    struct Server;
    std::unique_ptr<Server> m_server;
    bool m_backdropSent = false;
};

} // namespace tarnel
