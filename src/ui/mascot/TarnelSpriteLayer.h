#pragma once

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QBackingStore;

namespace tarnel {

class XRenderSteps;

// Where the walking mascot is drawn: an opaque patch of the stage around the sprite and the
// stretch of its route just ahead, painted from a picture of what lies beneath it, taken once
// when the patch moves and again after every sample. A step then repaints only the sprite's old
// and new rectangles from that picture; the cards beneath run no paint code for it, since Qt
// does not paint what an opaque widget covers. Clicks pass through it: the sprite view above it,
// masked to the body, takes those that hit the mascot.
//
// Once the sprite has stood where it is for a while (parked, napping, looking about), a sample
// turns the patch see-through instead: the cards beneath repaint themselves as the
// samples change them and the sprite is drawn over them, so no picture is taken. Its first move
// makes the patch opaque again, with a fresh picture.
//
// A step of the opaque patch goes straight to the window, without a widget repaint: nothing else
// can show there, so Qt's walk through the window's widgets for the region would find only the
// patch. On an X display the server puts the step together from the picture and the frame it
// was sent once (each step then sends a few dozen bytes, not the step's pixels); elsewhere, or
// while the sprite is drawn turned, the step is drawn into the window's back buffer and sent.
// Where another widget lies over the step (an overlay, a pane put in above), the step is an
// ordinary repaint.
//
// Where the X server has Present, the steps of the coming second or so are queued with it
// instead, each shown at its time without the program waking for it: the sprite view hands them
// over and wakes again only when they run low or something changes. A new picture queues them
// again over it; anything else that changes what shows (a halt, the pointer near, a hide) drops
// them, so none of them shows afterwards.
class TarnelSpriteLayer : public QWidget {
    Q_OBJECT

public:
    // The sprite's frame as it is drawn upright: the image at the screen's pixel ratio, where it
    // goes (stage coordinates) and the line it shows above (a sunk sprite). No image: nothing shows.
    struct FlatFrame {
        const QImage* image = nullptr;
        QRect target;
        std::optional<double> floor;
    };

    // `paintSprite` draws the sprite with the painter in stage coordinates; `flatFrame` gives the
    // frame at a pixel ratio, none while only the painter can draw it (turned); `clock` gives the
    // sprite's steady seconds.
    TarnelSpriteLayer(QWidget* stage, std::function<void(QPainter&)> paintSprite,
        std::function<std::optional<FlatFrame>(qreal)> flatFrame, std::function<double()> clock);
    ~TarnelSpriteLayer() override;
    // How long the sprite stands still before the patch turns see-through.
    static constexpr double RestSeconds = 1.5;

    // The sprite is now drawn in `box` (stage coordinates), covering `drawn` of it, before
    // `previous`; `ahead` tells where it goes next, asked only when the patch is placed. The
    // patch moves, taking a new picture, only when the box leaves it; otherwise only `drawn` and
    // `previous` repaint.
    void showSprite(const QRect& box, const QRect& drawn, const QRect& previous, const std::function<QRect()>& ahead);
    void hideSprite();
    // What lies beneath changed (a sample, a layout, a scroll): a new picture, taken once what
    // the change posted has been handled. `need` is what the sprite needs of the stage now (its
    // box and the way ahead): a patch left much larger (by a hop across the stage, a fall) is
    // fitted to it first, so the picture takes only that.
    void refreshBackdrop(const QRect& need = QRect());
    // Soon, but not at once: for the pointer moving over the patch (hover looks beneath).
    void refreshBackdropSoon();
    // How many pictures were taken so far.
    int pictureCount() const { return m_pictures; }
    // The cards beneath show through, repainting themselves (the sprite is at rest).
    bool seeThrough() const { return m_seeThrough; }
    // A widget over the patch that draws nothing there (the sprite view, which takes the clicks).
    void setClearAbove(QWidget* widget) { m_clearAbove = widget; }
    // How many steps went straight to the window, and what the last of them drew (patch coordinates).
    int directSteps() const { return m_directSteps; }
    QRect lastDirectStep() const { return m_lastDirectStep; }
    // A step ahead: when it shows (the sprite's clock), the sprite's box and its frame upright:
    // the image at the screen's pixel ratio, where it goes and the line it shows above.
    struct Ahead {
        double at = 0;
        QRect box;
        QImage image;
        QRect target;
        std::optional<double> floor;
    };
    // Whether steps may be queued now: on an X display with Present, the patch opaque, whole on
    // the window and nothing over it.
    bool canQueue();
    // Whether the patch holds the sprite drawn in `box` (stage coordinates).
    bool holds(const QRect& box) const;
    // Queues `steps` (in time order, after those queued already) with the server: how many it
    // took, from the first; the rest are the caller's to step.
    int queueAhead(const std::vector<Ahead>& steps);
    // Drops what is queued: none of it shows after this, and the next step draws the whole patch.
    void dropAhead();
    // The time of the last step queued (the sprite's clock), if any is still to show.
    std::optional<double> queuedUntil() const;
    // Told when the layer dropped what was queued of its own accord (it turned see-through, the
    // server failed): the view then shows the sprite where it is now.
    void setAheadDropped(std::function<void()> dropped) { m_aheadDropped = std::move(dropped); }
    // How many times the way from the patch to the window (the window, its buffer, what lies
    // over the patch) was worked out: once, and again only after the stage or the window changed.
    int routeLookups() const { return m_routeLookups; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void takePicture();
    void pictureWithFades();
    void pictureWhenSettled();
    bool fadingUnder() const;
    void becomeSeeThrough();
    void paintPatch(QPainter& painter, const QRect& area, const QRegion& clip);
    bool paintStep(const QRect& area);
    bool drawDirect(const QRect& area, bool serverOnly);
    bool serverStep(QWindow& handle, uint32_t windowId, const QRect& shown, QPoint offset);
    void watchServerWindow(QWindow& handle);
    bool sendAhead(const std::vector<Ahead>& steps);
    void pruneAhead();
    const Ahead* aheadNow() const;
    std::optional<QRect> shownPart(const QRect& area);
    // The window a step goes to, kept from one step to the next until a widget between the patch
    // and the window, or beside one of them, moves, restacks, shows, hides or comes and goes, or
    // the window is exposed anew.
    struct Route {
        QPointer<QWidget> top;
        QPointer<QWindow> handle;
        QBackingStore* store = nullptr;
        uint32_t windowId = 0; // the window's on the X display
        QPoint offset; // the patch's place in the window
        bool drawable = false; // exposed, with a raster buffer
        // What of the patch the window can show (patch coordinates); none where a native widget
        // lies between, with a buffer of its own.
        std::optional<QRect> clip;
        std::vector<QRect> covered; // what widgets over the patch cover of it
    };
    const Route& route();
    void dropRoute();
    void fitTo(const QRect& need);

    std::function<void(QPainter&)> m_paintSprite;
    std::function<std::optional<FlatFrame>(qreal)> m_flatFrame;
    std::function<double()> m_clock;
    QPixmap m_backdrop;
    bool m_grabbing = false;
    bool m_seeThrough = false;
    bool m_picturePosted = false;
    // What the sprite needed when the last sample came (stage coordinates).
    QRect m_need;
    // The box the sprite was last drawn in, and when it moved there.
    QRect m_box;
    double m_movedAt = 0;
    int m_pictures = 0;
    QTimer m_soon;
    QPointer<QWidget> m_clearAbove;
    int m_directSteps = 0;
    QRect m_lastDirectStep;
    // The X server's copy of the picture and the frames; the window it last drew to, watched so
    // that what Qt shows from its own buffer there (an expose) is drawn over again.
    std::unique_ptr<XRenderSteps> m_server;
    QPointer<QWindow> m_serverWindow;
    // The steps queued with the server (the one showing now first), and whether the next step
    // drawn here must cover the whole patch (queued steps drew all of it).
    std::vector<Ahead> m_ahead;
    bool m_wholeNext = false;
    std::function<void()> m_aheadDropped;
    std::optional<Route> m_route;
    std::vector<QPointer<QObject>> m_routeWatched;
    int m_routeLookups = 0;
};

} // namespace tarnel
