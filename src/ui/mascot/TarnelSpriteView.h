#pragma once

#include "ui/mascot/TarnelFrameTrack.h"
#include "ui/mascot/TarnelPlanner.h"
#include "ui/mascot/TarnelRandom.h"
#include "ui/mascot/TarnelRoutine.h"
#include "ui/mascot/TarnelSpriteLayer.h"
#include "ui/mascot/TarnelTimeline.h"

#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

class QMenu;

namespace tarnel {

class TarnelRigClips;
class UserDefaults;

// The mascot on the stage: a small child of the stage widget, masked to the frame's opaque pixels
// (grown by the hit test's 2-pixel samples) so every click beside the body reaches the card
// beneath. It paints nothing itself: the frame is drawn by a sprite layer just under it
// (TarnelSpriteLayer), over a picture of the cards, so a step does not make them repaint. It owns all of the mascot's run-time state. A route
// plays as a pure function of time evaluated by a timer from the steady clock; what is shown is
// that evaluation at now, so a halt stops exactly where the sprite is. The timer runs only while
// something moves (and during a parked period only at the moments a frame changes).
class TarnelSpriteView : public QWidget {
    Q_OBJECT

public:
    struct Environment {
        const TarnelRigClips* rig = nullptr;   // null: nothing is drawn and nothing moves
        UserDefaults* defaults = nullptr;      // where "TarnelHiddenUntil" lives; null: hiding is not kept
        std::function<double()> clock;         // seconds on a steady clock; empty: the process's
        std::function<double()> wallClock;     // seconds since 1970; empty: the system's
        std::optional<uint64_t> seed;          // the random source's seed; absent: unpredictable
    };

    TarnelSpriteView(Environment environment, QWidget* stage);
    ~TarnelSpriteView() override;

    // The stage's hand-over at every evaluation: its surfaces, whether the mascot may move, its size.
    void updateStage(std::vector<TarnelSurface> surfaces, bool animate, QSizeF viewport);
    // The stage goes away: stop, freeze and stand where it was.
    void dismantle();
    void setTurnOff(std::function<void()> turnOff) { m_turnOff = std::move(turnOff); }

    void halt();
    void advance(bool keepDuty, bool wokeFromNap);
    void rest();
    void park();
    void play(TarnelRoute route);
    void react(TarnelAction action);
    // Evaluates the playback at the clock's now: moves, turns, changes frames, ends a route.
    void tick();
    // A frame change in place (a look, a nap's breath, a parked glance) due within this many
    // seconds of another wake-up of the window (a sample's) is shown with that one instead of
    // waking the program once more: at most a quarter of the frame it ends.
    static constexpr double FrameSlack = 0.15;

    // Whether a point of the stage hits an opaque pixel of the mascot.
    bool opaqueHit(QPointF stagePoint) const;
    // The pointer moved over the stage (also beside the mascot): waves at it when near.
    void pointerMoved(QPointF stagePoint);
    // The pointer left the window.
    void pointerLeft();
    // The box the frame was last drawn in (stage coordinates), with the room for a tilt.
    QRect drawnBox() const { return m_drawnBox; }

    // The context menu, built anew each time.
    QMenu* buildMenu(QWidget* parent);
    void showMenu(QPoint globalPosition);
    void takeNap();
    void hideForAnHour();
    void turnOffNow();
    void diveAway(bool turnOff);

    std::optional<double> hiddenUntil() const; // seconds since 1970

    // What tests and the stage read.
    const std::vector<TarnelSurface>& surfaces() const { return m_surfaces; }
    bool running() const { return m_running; }
    bool parked() const { return m_parked; }
    bool napping() const { return m_napping; }
    bool dragging() const { return m_dragging; }
    bool spriteShown() const { return m_shown; }
    bool facesLeft() const { return m_facesLeft; }
    int64_t generation() const { return m_generation; }
    const std::optional<QPointF>& feet() const { return m_feet; }
    const std::optional<TarnelRoute>& currentRoute() const { return m_currentRoute; }
    const std::optional<TarnelRoutine::Duty>& duty() const { return m_duty; }
    TarnelRoutine& routine() { return m_routine; }
    bool ticking() const { return m_timer.isActive(); }
    // The stage point the sprite's anchor sits at (its centre, unless it hangs from the pointer).
    QPointF spritePosition() const { return m_position; }
    const TarnelFrameTrack::Key& shownKey() const { return m_key; }
    // When the timer is set to wake next, on the clock; absent when it is not running.
    std::optional<double> nextWake() const { return m_timer.isActive() ? std::optional(m_wakeAt) : std::nullopt; }

    static constexpr int Margin = 16; // room around the 76-point frame for the tilt while carried
    // Draws the current frame with a painter in stage coordinates.
    void paintSprite(QPainter& painter) const;
    // The frame as paintSprite draws it upright; none while it is drawn turned.
    std::optional<TarnelSpriteLayer::FlatFrame> flatFrame(qreal ratio) const;
    TarnelSpriteLayer* layer() const;

signals:
    void menuShown(QMenu* menu);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double now() const;
    std::vector<TarnelSurface> noticeable() const;
    void tickAt(double t);
    void scheduleTick();
    void scheduleTick(double t);
    // Sets the timer for a moment on the clock, at least `soonest` seconds from now.
    void wakeAt(double at, double soonest);
    double alignedToStage(double due) const;
    void placeSprite(); // geometry, mask and repaint after a display change
    QRect boxAt(QPointF position) const;
    QRect aheadOf(const QRect& box) const;
    void keepLayerUnder();
    QRegion hitRegion() const;
    bool pointerNear(const QRect& box) const;
    void placeHitArea(const QRect& box, const QRect& area);
    const QImage* shownImage() const;
    QRect shownVisibleBounds() const;
    const QImage& drawnFrame(const QImage& image, qreal ratio, bool facesLeft) const;
    bool queueSteps(double t);
    void dropQueuedSteps();
    bool canPlay(const TarnelRoute& route) const;
    void routeFinished();
    void endPark(int64_t generation);
    void scheduleWake(double until);
    void wake();
    void noRouteEnding();
    void startDrag(QPointF stagePoint);
    void dragTo(QPointF stagePoint);
    void drop(QPointF stagePoint);
    void click();
    void fall(QPointF point);
    void setHovering(bool hovering);
    void standIdle(QPointF feet, bool facesLeft);
    TarnelSegment inPlace(TarnelAction action, QPointF at, double duration, bool facesLeft) const;

    Environment m_env;
    TarnelRandom m_random;

    std::vector<TarnelSurface> m_surfaces;
    QSizeF m_viewport;
    bool m_running = false;
    std::optional<QPointF> m_feet;
    std::optional<std::string> m_previous;
    int64_t m_generation = 0;
    TarnelRoutine m_routine;
    std::optional<TarnelRoutine::Duty> m_duty;
    bool m_parked = false;
    bool m_napping = false;
    QTimer m_parkingWake;
    std::optional<TarnelRoute> m_currentRoute;
    std::optional<TarnelTimeline::Plan> m_plan;
    double m_routeStart = 0;
    std::optional<TarnelPlanner::Pace> m_pace;
    std::optional<TarnelFrameTrack::Continuation> m_continuing;
    bool m_entered = false;
    std::function<void()> m_turnOff;
    std::optional<std::pair<QPointF, double>> m_press;
    bool m_dragging = false;
    double m_dragVelocity = 0;
    std::optional<std::pair<QPointF, double>> m_lastDrag;
    double m_dragStart = 0;
    std::vector<double> m_clicks;
    bool m_hovering = false;
    double m_lastCursorWave = -1e9;
    QTimer m_hiddenWake;
    // The farewell before a hide or a switch-off: its own end runs the follow-up.
    std::optional<bool> m_farewellTurnsOff;

    // What is on screen: the sprite's anchor point, its frame, facing, tilt and cut-off line.
    QPointF m_position;
    double m_anchorY = 0.5;
    TarnelFrameTrack::Key m_key { "idle", 0 };
    bool m_facesLeft = false;
    double m_tilt = 0; // radians
    std::optional<double> m_floor;
    bool m_shown = false;
    // The parked looks: a frame track from a start time.
    std::optional<TarnelFrameTrack> m_parkTrack;
    double m_parkStart = 0;
    double m_parkLength = 0;

    QTimer m_timer;
    double m_wakeAt = 0;
    // The next change in place when it is a frame alone (no move, turn, cut-off or end), on the
    // clock; and the rhythm of the stage's hand-overs, which the window's samples set.
    std::optional<double> m_frameDue;
    double m_frameSlack = 0; // how far it may move to meet a sample
    double m_lastStageUpdate = -1;
    double m_stagePeriod = 0;
    QPointer<TarnelSpriteLayer> m_layer;
    bool m_dismantled = false;
    // What was last drawn: the box (stage coordinates) and the frame's looks.
    QRect m_drawnBox;
    QRect m_drawnArea; // the upright frame, where clicks on the body are taken
    QRect m_paintedArea; // what the last step repainted of it
    std::optional<std::tuple<std::string, int, bool, double, std::optional<double>>> m_drawnLooks;
    mutable std::map<std::pair<qint64, bool>, QRegion> m_regions;
    // Upright frames at the size they are drawn, by image, facing and pixel ratio: a step then
    // copies the frame instead of filtering the sheet's larger one into place.
    mutable std::map<std::tuple<qint64, bool, qreal>, QImage> m_drawnFrames;
    // The frame last shown and the part of it that is not clear: a walk shows each of its few
    // frames for several steps.
    struct ShownFrame {
        TarnelFrameTrack::Key key;
        const QImage* image = nullptr;
        QRect visible;
    };
    mutable std::optional<ShownFrame> m_shownFrame;
    // The one a step asked for last: the next steps of a walk mostly ask for it again.
    mutable std::optional<std::pair<std::tuple<qint64, bool, qreal>, const QImage*>> m_lastDrawnFrame;
    QRegion m_maskShown;
    // Where the pointer was last seen over the stage; the view follows the sprite only near it.
    std::optional<QPointF> m_pointer;
    bool m_hitAway = false;
};

} // namespace tarnel
