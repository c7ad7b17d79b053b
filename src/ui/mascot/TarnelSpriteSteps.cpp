/*
 * Decides what the sprite does next and turns it into a route of timed segments for play(), or
 * parks it where it stands. advance() picks a duty and asks the planner for a route; when none
 * comes back, noRouteEnding() settles the feet on a lane or hides the sprite. Clicks, drags and
 * menu choices call halt() first, then set up a short route of their own from m_feet. m_feet is
 * the standing point that planning starts from, while m_position, m_anchorY and m_tilt say how the
 * sprite is drawn there.
 */
#include "ui/mascot/TarnelSpriteView.h"

#include "ui/mascot/TarnelLanes.h"
#include "ui/mascot/TarnelRigClips.h"
#include "ui/mascot/TarnelSpriteLayer.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>

#include <cmath>

// The step driver, parking, the pointer and the menu of the sprite view.
namespace tarnel {

using Duty = TarnelRoutine::Duty;
namespace Lanes = TarnelLanes;
namespace Planner = TarnelPlanner;

TarnelSegment TarnelSpriteView::inPlace(TarnelAction action, QPointF at, double duration, bool facesLeft) const
{
    return tarnelInPlace(action, at, duration, facesLeft);
}

// Leaves by play(), park() or noRouteEnding(), or hides the sprite when there is no start spot.
// `keepDuty` plans the present duty again, for a route that was interrupted, and `wokeFromNap`
// only matters to an urgent duty.
void TarnelSpriteView::advance(bool keepDuty, bool wokeFromNap)
{
    if (!m_running || hiddenUntil())
        return;
    // The entrance is tried once: the flag is set before planning, so if no entry can be planned,
    // later calls go straight to the start spot below. Feet that already have a place skip it too.
    if (!m_entered) {
        m_entered = true;
        if (!m_feet) {
            const bool calm = std::all_of(m_surfaces.begin(), m_surfaces.end(), [](const auto& s) { return s.attention < 2.0; });
            if (auto entry = Planner::planEntry(m_surfaces, m_viewport, calm, m_random)) {
                m_duty = Duty::of(Duty::Kind::park);
                play(std::move(*entry));
                return;
            }
        }
    }
    if (!m_feet) {
        const auto start = Lanes::startSpot(m_surfaces, m_viewport);
        if (!start) {
            m_shown = false;
            placeSprite();
            return;
        }
        m_feet = start->point;
    }
    const QPointF feet = *m_feet;
    // A kept duty still needs one to exist; without it a new one is chosen even when `keepDuty` is
    // set.
    if (!keepDuty || !m_duty)
        m_duty = m_routine.chooseDuty(noticeable(), now(), m_random);
    // The old speed carries over only when an interrupted move is being continued. Otherwise the
    // planner gets no pace, and the one it picks is read back from the route further down.
    const std::optional<Planner::Pace> pace = keepDuty && m_continuing ? m_pace : std::nullopt;
    const bool centre = Planner::facesCentre(m_viewport.width(), feet.x());
    auto nearestSpot = [&]() -> std::optional<TarnelSpot> {
        const auto spots = Lanes::standingSpots(m_surfaces, m_viewport, feet);
        return spots.empty() ? std::nullopt : std::optional(spots.front());
    };
    auto travelTo = [&](const TarnelSpot& spot, std::optional<Planner::Pace> withPace) {
        return Planner::planTravel(m_surfaces, m_viewport, feet, spot.surfaceID, spot.point, withPace, m_random);
    };
    const bool resting = Lanes::restingSurface(m_surfaces, m_viewport, feet).has_value();

    std::optional<TarnelRoute> route;
    switch (m_duty->kind) {
    case Duty::Kind::visit:
        route = Planner::planVisit(m_surfaces, feet, m_previous, m_duty->id, m_viewport, pace, m_random);
        break;
    case Duty::Kind::urgent:
        route = Planner::planUrgent(m_surfaces, m_duty->id, m_viewport, feet, m_random);
        // The startle goes in front of an urgent route only. The plain visit tried next, when no
        // urgent route exists, starts without it.
        if (route && wokeFromNap)
            route->segments.insert(route->segments.begin(), inPlace(TarnelAction::startle, feet, 0.9, m_facesLeft));
        if (!route)
            route = Planner::planVisit(m_surfaces, feet, m_previous, m_duty->id, m_viewport, std::nullopt, m_random);
        break;
    case Duty::Kind::park:
        if (resting) {
            park();
            return;
        }
        if (const auto spot = nearestSpot())
            route = travelTo(*spot, pace);
        break;
    case Duty::Kind::wander: {
        std::vector<TarnelSpot> far;
        // Spots within 160 of the feet do not count as wandering. If none is farther, the route
        // stays empty and the call ends in noRouteEnding().
        for (const auto& spot : Lanes::standingSpots(m_surfaces, m_viewport, feet))
            if (Lanes::distance(spot.point, feet) > 160)
                far.push_back(spot);
        if (far.empty())
            break;
        const TarnelSpot spot = far[static_cast<size_t>(m_random.integer(0, static_cast<int>(far.size()) - 1))];
        route = travelTo(spot, pace);
        if (route) {
            const bool scan = m_random.coin();
            // The look is appended after the travel, so its place and facing come from the
            // destination, not from where the feet are now.
            TarnelSegment look = inPlace(scan ? TarnelAction::scan : TarnelAction::inspect, spot.point, scan ? 3.2 : 1.67,
                Planner::facesCentre(m_viewport.width(), spot.point.x()));
            look.looksDown = m_random.coin();
            route->segments.push_back(look);
        }
        break;
    }
    case Duty::Kind::lookout:
    case Duty::Kind::nap: {
        const bool nap = m_duty->kind == Duty::Kind::nap;
        const double length = nap ? m_random.closed(22, 45) : 3.2;
        const TarnelAction action = nap ? TarnelAction::nap : TarnelAction::scan;
        if (resting) {
            // On a resting surface the nap or lookout happens on the spot; elsewhere the sprite
            // first travels to the first standing spot, and the same action is appended there.
            route = TarnelRoute { { inPlace(action, feet, length, centre) }, std::nullopt, std::nullopt, std::nullopt };
        } else if (const auto spot = nearestSpot()) {
            route = travelTo(*spot, std::nullopt);
            if (route)
                route->segments.push_back(
                    inPlace(action, spot->point, length, Planner::facesCentre(m_viewport.width(), spot->point.x())));
        }
        break;
    }
    }
    // An empty route counts as none, since front() below needs at least one segment.
    if (!route || route->segments.empty()) {
        noRouteEnding();
        return;
    }
    const TarnelAction first = route->segments.front().action;
    // The new route takes over the running clip's phase only if it begins with the same kind of
    // move, so a walk planned again goes on in mid-stride. A walk that turns into a climb keeps
    // the route's own entry phase.
    if (keepDuty && m_continuing
        && ((first == TarnelAction::walk && m_continuing->clip == "walk")
            || (first == TarnelAction::climb && m_continuing->clip == "climb")))
        route->entryPhase = m_continuing->phase;
    // Cleared only now because both the pace and the phase above depend on it; left set, it would
    // leak into a later plan.
    m_continuing.reset();
    // A freshly chosen pace is read off the first walk or climb: 120 units in 3 s gives 40 per
    // second. The other speed keeps its earlier value, or starts at 46 for climbing and 40 for
    // walking.
    if (!pace) {
        for (const auto& s : route->segments) {
            if (s.action != TarnelAction::walk && s.action != TarnelAction::climb)
                continue;
            const double speed = Lanes::distance(s.from, s.to) / s.duration;
            if (s.action == TarnelAction::walk)
                m_pace = Planner::Pace { speed, m_pace ? m_pace->climb : 46 };
            else
                m_pace = Planner::Pace { m_pace ? m_pace->walk : 40, speed };
            break;
        }
    }
    if (m_duty->kind == Duty::Kind::visit)
        m_previous = route->destinationID;
    play(std::move(*route));
}

void TarnelSpriteView::noRouteEnding()
{
    m_duty = Duty::of(Duty::Kind::park);
    // Feet that the cards moved away from (a route halted by a change of layout, often his
    // entrance while the window settles) come down onto the lanes first: left in mid-air he
    // would stand there until the layout changed again, which may be never.
    if (m_feet && !Lanes::restingSurface(m_surfaces, m_viewport, *m_feet))
        rest();
    // Asked again because rest() may have moved the feet. If they still have no resting surface,
    // the sprite stands idle where it is, or is hidden when the stage offers no start spot.
    if (m_feet && Lanes::restingSurface(m_surfaces, m_viewport, *m_feet)) {
        park();
        return;
    }
    const bool spot = Lanes::startSpot(m_surfaces, m_viewport).has_value();
    if (spot && m_feet)
        standIdle(*m_feet, m_facesLeft);
    m_shown = spot;
    placeSprite();
}

// Resets the pose but draws nothing, so callers must follow with placeSprite(). The position is
// the sprite's middle, 32 above the feet: feet at y 300 put it at 268. Dropping the park track and
// plan keeps an old animation from overriding the idle frame.
void TarnelSpriteView::standIdle(QPointF feet, bool facesLeft)
{
    m_feet = feet;
    m_anchorY = 0.5;
    m_tilt = 0;
    m_floor.reset();
    m_position = QPointF(feet.x(), feet.y() - 32);
    m_key = { "idle", 0 };
    m_facesLeft = facesLeft;
    m_parkTrack.reset();
    m_plan.reset();
}

void TarnelSpriteView::rest()
{
    if (!m_feet || m_surfaces.empty())
        return;
    const TarnelLaneGrid grid = Lanes::laneGrid(m_surfaces, m_viewport);
    std::optional<QPointF> target;
    const QPointF feet = *m_feet;
    // Feet already on a row, to within 0.5, stay put. Otherwise a landing point is preferred, and
    // snapping to the lanes is the last resort. With no target or no rig, nothing changes.
    if (Lanes::isLanePoint(grid, feet)
        && std::any_of(grid.rows.begin(), grid.rows.end(), [&](double row) { return std::abs(row - feet.y()) < 0.5; }))
        target = feet;
    else if (auto landing = Lanes::landingPoint(m_surfaces, m_viewport, feet))
        target = landing;
    else
        target = Lanes::snapToLanes(grid, feet);
    if (!target || !m_env.rig)
        return;
    standIdle(*target, m_facesLeft);
    scheduleTick();
    placeSprite();
}

void TarnelSpriteView::park()
{
    if (!m_feet || !m_env.rig)
        return;
    m_shown = true;
    standIdle(*m_feet, Planner::facesCentre(m_viewport.width(), m_feet->x()));
    m_currentRoute.reset();
    if (m_running) {
        m_parked = true;
        const double t = now();
        // A deadline already set is kept, so an interruption does not lengthen the stay: with the
        // deadline at 100 s, parking again at 94 s leaves 6 s. One that has passed gives 0, and
        // the wake timer then fires at once.
        if (!m_routine.parkedUntil)
            m_routine.parkedUntil = t + m_random.closed(8, 26);
        const double remaining = std::max(*m_routine.parkedUntil - t, 0.0);
        if (remaining > 0) {
            const TarnelFrameTrack track = TarnelTimeline::parkTrack(Planner::parkBeats(remaining, m_random), *m_env.rig);
            // One missing image rejects the whole track, and the sprite keeps the idle pose set by
            // standIdle().
            const bool drawable = std::all_of(track.keys.begin(), track.keys.end(),
                [&](const auto& key) { return m_env.rig->image(key.clip, key.index) != nullptr; });
            if (drawable) {
                m_parkTrack = track;
                m_parkStart = t;
                m_parkLength = remaining;
            }
        }
        const int64_t generation = m_generation;
        m_parkingWake.stop();
        // Each parking adds a connection, so the earlier one must go first, or a single timeout
        // would call endPark() several times with old generations. The generation is captured by
        // value and stays that of this parking.
        m_parkingWake.disconnect();
        connect(&m_parkingWake, &QTimer::timeout, this, [this, generation] { endPark(generation); });
        // Rounded up so the timer is not set short of the deadline: 6.2504 s becomes 6251 ms.
        // Anything pending ends the stay on the next turn of the event loop.
        m_parkingWake.start(m_routine.pending.empty() ? static_cast<int>(std::ceil(remaining * 1000)) : 0);
    }
    scheduleTick();
    placeSprite();
}

void TarnelSpriteView::react(TarnelAction action)
{
    // Read before halt(), which ends whatever is under way.
    const bool wasParked = m_parked;
    halt();
    if (!m_running || !m_feet)
        return;
    const double duration = action == TarnelAction::wave ? 1.4 : action == TarnelAction::scan ? 3.2 : 0.9;
    m_duty = Duty::of(Duty::Kind::park);
    // Setting the deadline before the reaction plays makes its time count towards the stay, as
    // park() keeps a deadline it finds.
    if (!wasParked && !m_routine.parkedUntil)
        m_routine.parkedUntil = now() + m_random.closed(8, 26);
    play({ { inPlace(action, *m_feet, duration, m_facesLeft) }, std::nullopt, std::nullopt, std::nullopt });
}

// Pointer.

void TarnelSpriteView::setHovering(bool hovering)
{
    // Qt stacks override cursors, so each one set needs exactly one restore. Ignoring a repeated
    // state keeps the two paired.
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    if (hovering)
        QGuiApplication::setOverrideCursor(Qt::OpenHandCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void TarnelSpriteView::pointerMoved(QPointF p)
{
    m_pointer = p;
    // With steps queued ahead, the sprite is where the plan has it now, not at the last wake.
    if (m_layer && m_layer->queuedUntil())
        tick();
    // The hit area is placed again only when the pointer's nearness disagrees with how it was last
    // placed, not on every move.
    if (m_shown && isVisible() && m_drawnLooks && pointerNear(m_drawnBox) == m_hitAway)
        placeHitArea(m_drawnBox, m_drawnArea);
    if (!m_dragging)
        setHovering(opaqueHit(p));
    // A card beneath the sprite layer may light up under the pointer: show it.
    if (m_layer && m_layer->isVisible() && m_layer->geometry().contains(p.toPoint()))
        m_layer->refreshBackdropSoon();
    // Waves at most once in 60 s, when the pointer comes within 110 of a point 35 above the feet.
    // For feet at (200, 300) that point is (200, 265), so a pointer at (200, 160), 105 away, sets
    // it off.
    if (m_parked && m_running && m_feet && now() - m_lastCursorWave > 60
        && Lanes::distance(p, QPointF(m_feet->x(), m_feet->y() - 35)) < 110) {
        m_lastCursorWave = now();
        react(TarnelAction::wave);
    }
}

void TarnelSpriteView::pointerLeft()
{
    m_pointer.reset();
    if (m_shown && isVisible() && m_drawnLooks && !m_hitAway)
        placeHitArea(m_drawnBox, m_drawnArea);
}

void TarnelSpriteView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (!m_dragging)
        setHovering(false);
}

void TarnelSpriteView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton
        || (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ControlModifier))) {
        showMenu(event->globalPosition().toPoint());
        return;
    }
    // Kept in the parent's coordinates, so later moves compare correctly even if this widget has
    // moved in between.
    if (event->button() == Qt::LeftButton)
        m_press = std::pair { mapToParent(event->position()), now() };
}

void TarnelSpriteView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = mapToParent(event->position());
    if (!(event->buttons() & Qt::LeftButton)) {
        pointerMoved(p);
        return;
    }
    if (!m_dragging) {
        // Up to and including 4 units from the press it is still a click; beyond that it becomes a
        // drag.
        if (!m_press || Lanes::distance(p, m_press->first) <= 4)
            return;
        startDrag(p);
        // startDrag() gives up without a rig, so the flag is checked again before dragging.
        if (!m_dragging)
            return;
    }
    dragTo(p);
}

void TarnelSpriteView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_dragging)
        drop(mapToParent(event->position()));
    else if (m_press)
        click();
    m_press.reset();
}

void TarnelSpriteView::startDrag(QPointF p)
{
    halt();
    if (!m_env.rig)
        return;
    m_dragging = true;
    m_parked = false;
    // The open hand must be taken off before the closed one is set, leaving one override for
    // drop() to restore.
    setHovering(false);
    QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
    const double g = m_env.rig->topInset("dangle");
    m_shown = true;
    m_floor.reset();
    // Hangs the sprite from a point 2 below the top inset of the dangling frame: an inset of 10
    // gives 12/76, about 0.16 of its height.
    m_anchorY = (g + 2) / 76;
    m_position = p;
    m_dragStart = now();
    m_lastDrag = std::pair { p, now() };
    tick();
}

void TarnelSpriteView::dragTo(QPointF p)
{
    const double t = now();
    // Smooths the speed, 70% old and 30% new, and skips moves with no time between them, which
    // would divide by zero. From rest, 20 units in 0.02 s is 1000 per second, giving a velocity of
    // 300 and a tilt of about -0.21. The tilt reaches its limit at 700.
    if (m_lastDrag && m_lastDrag->second < t)
        m_dragVelocity = 0.7 * m_dragVelocity + 0.3 * (p.x() - m_lastDrag->first.x()) / (t - m_lastDrag->second);
    m_lastDrag = std::pair { p, t };
    m_position = p;
    m_tilt = std::clamp(m_dragVelocity / -1400, -0.5, 0.5);
    placeSprite();
}

void TarnelSpriteView::drop(QPointF p)
{
    m_dragging = false;
    QGuiApplication::restoreOverrideCursor();
    m_dragVelocity = 0;
    // Must come before standIdle(), which resets the anchor. With the anchor at 12/76 and the
    // pointer at y 200, the feet are at 200 - 12 + 76 - 6 = 258.
    const QPointF feet(p.x(), p.y() - m_anchorY * 76 + 76 - 6);
    standIdle(feet, m_facesLeft);
    m_timer.stop();
    placeSprite();
    if (m_running)
        fall(feet);
    else
        park();
}

void TarnelSpriteView::fall(QPointF p)
{
    const auto landing = Lanes::landingPoint(m_surfaces, m_viewport, p);
    if (!landing)
        return;
    const double drop = std::max(landing->y() - p.y(), 0.0);
    m_duty = Duty::of(Duty::Kind::park);
    TarnelSegment segment;
    segment.action = TarnelAction::fall;
    segment.from = p;
    segment.to = *landing;
    // The time to fall the distance at 1500 per second squared, plus a fixed 1.1 s: a drop of 300
    // takes about 0.63 + 1.1 = 1.73 s. A landing above the start counts as a drop of 0.
    segment.duration = std::sqrt(2 * drop / 1500) + 1.1;
    segment.facesLeft = m_facesLeft;
    play({ { segment }, std::nullopt, std::nullopt, std::nullopt });
}

void TarnelSpriteView::click()
{
    if (!m_running)
        return;
    const double t = now();
    // Only clicks from the last 1.2 s count, this one included: clicks at 0, 0.5 and 1.0 s make
    // three, but one at 1.3 s no longer counts the first.
    std::erase_if(m_clicks, [t](double c) { return t - c >= 1.2; });
    m_clicks.push_back(t);
    halt();
    if (!m_feet)
        return;
    const TarnelLaneGrid grid = Lanes::laneGrid(m_surfaces, m_viewport);
    // Feet on no row are in mid-air or on a climb, so a click there makes the sprite fall instead
    // of react.
    if (std::none_of(grid.rows.begin(), grid.rows.end(), [&](double row) { return std::abs(row - m_feet->y()) < 0.5; })) {
        fall(*m_feet);
        return;
    }
    if (m_clicks.size() >= 3) {
        std::vector<TarnelSpot> far;
        for (const auto& spot : Lanes::standingSpots(m_surfaces, m_viewport, *m_feet))
            if (Lanes::distance(spot.point, *m_feet) > 140)
                far.push_back(spot);
        if (!far.empty()) {
            const TarnelSpot spot = far[static_cast<size_t>(m_random.integer(0, static_cast<int>(far.size()) - 1))];
            // Starts the count afresh, so the next click is a first one and not another dive.
            m_clicks.clear();
            m_duty = Duty::of(Duty::Kind::park);
            const bool middle = Planner::facesCentre(m_viewport.width(), spot.point.x());
            play({ { inPlace(TarnelAction::dive, *m_feet, 0.55, m_facesLeft), inPlace(TarnelAction::pop, spot.point, 0.5, middle),
                       inPlace(TarnelAction::scan, spot.point, 3.2, middle) },
                spot.surfaceID, spot.surfaceID, std::nullopt });
            return;
        }
    }
    // Two quick clicks bring a wave. A single one startles, as do three or more when no spot is
    // far enough to dive to.
    react(m_clicks.size() == 2 ? TarnelAction::wave : TarnelAction::startle);
}

// The menu.

QMenu* TarnelSpriteView::buildMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("tarnelMenu"));
    connect(menu->addAction(QStringLiteral("Wave")), &QAction::triggered, this, [this] { react(TarnelAction::wave); });
    connect(menu->addAction(QStringLiteral("Take a Nap")), &QAction::triggered, this, [this] { takeNap(); });
    connect(menu->addAction(QStringLiteral("Keep a Lookout")), &QAction::triggered, this, [this] { react(TarnelAction::scan); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Hide for an Hour")), &QAction::triggered, this, [this] { diveAway(false); });
    connect(menu->addAction(QStringLiteral("Turn Off Tarnel")), &QAction::triggered, this, [this] { diveAway(true); });
    menu->addAction(QStringLiteral("Turn him back on in Settings \u203a General"))->setEnabled(false);
    return menu;
}

void TarnelSpriteView::showMenu(QPoint globalPosition)
{
    QMenu* menu = buildMenu(this);
    // Every opening builds a new menu, which deletes itself on closing; otherwise they would pile
    // up under this widget. popup() returns at once, so the menu outlives this call.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    emit menuShown(menu);
    menu->popup(globalPosition);
}

void TarnelSpriteView::takeNap()
{
    halt();
    if (!m_running || !m_feet)
        return;
    const double length = m_random.closed(25, 45);
    const QPointF feet = *m_feet;
    TarnelRoute route;
    if (Lanes::restingSurface(m_surfaces, m_viewport, feet)) {
        route.segments.push_back(inPlace(TarnelAction::nap, feet, length, Planner::facesCentre(m_viewport.width(), feet.x())));
    } else {
        const auto spots = Lanes::standingSpots(m_surfaces, m_viewport, feet);
        if (spots.empty())
            return;
        auto travel = Planner::planTravel(m_surfaces, m_viewport, feet, spots.front().surfaceID, spots.front().point,
            std::nullopt, m_random);
        if (!travel)
            return;
        route = std::move(*travel);
        route.segments.push_back(inPlace(TarnelAction::nap, spots.front().point, length,
            Planner::facesCentre(m_viewport.width(), spots.front().point.x())));
    }
    // The duty is park, not nap, although the route ends in a nap.
    m_duty = Duty::of(Duty::Kind::park);
    play(std::move(route));
}

void TarnelSpriteView::diveAway(bool turnOff)
{
    halt();
    // A lane row is enough here, even where the sprite could not rest. In mid-air, without a rig
    // or while not running, the farewell is skipped and the sprite vanishes at once.
    const bool standing = m_feet
        && (Lanes::restingSurface(m_surfaces, m_viewport, *m_feet)
            || std::ranges::any_of(Lanes::laneGrid(m_surfaces, m_viewport).rows,
                [&](double row) { return std::abs(row - m_feet->y()) < 0.5; }));
    if (m_running && m_feet && m_env.rig && standing) {
        m_duty.reset();
        play({ { inPlace(TarnelAction::wave, *m_feet, 1.4, m_facesLeft), inPlace(TarnelAction::dive, *m_feet, 0.55, m_facesLeft) },
            std::nullopt, std::nullopt, std::nullopt });
        // A current route shows that play() took the farewell; without one, nothing would later
        // carry out the hide or switch-off, so it is done directly below.
        if (m_currentRoute) {
            // The farewell's own end hides or switches off; any halt before then cancels it.
            m_farewellTurnsOff = turnOff;
            return;
        }
    }
    m_shown = false;
    placeSprite();
    if (turnOff)
        turnOffNow();
    else
        hideForAnHour();
}

} // namespace tarnel
