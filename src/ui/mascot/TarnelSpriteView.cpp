#include "ui/mascot/TarnelSpriteView.h"

#include "base/Clock.h"
#include "model/Date.h"
#include "platform/UserDefaults.h"
#include "ui/mascot/TarnelLanes.h"
#include "ui/mascot/TarnelRigClips.h"
#include "ui/mascot/TarnelSpriteLayer.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QPainter>
#include <QPaintEvent>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace tarnel {

namespace {

constexpr const char* HiddenUntilKey = "TarnelHiddenUntil";
constexpr double HideLength = 3600;
// A step at most every 40 ms while the sprite moves (25 a second, leaving room under 30 wake-ups
// for the samples; at the walking speeds under two points a step); in place, only when the next
// frame is due.
constexpr int StepMilliseconds = 40;
// How far ahead along the route the sprite layer reaches, so it moves about every two or three
// seconds: each move takes a new picture of the cards and repaints what the patch left, at a
// cost that hardly grows with the patch's size.
constexpr double LayerAheadSeconds = 3.0;
// Where the X server queues steps: how far ahead they are handed over, and how long before the
// last of them the view wakes to hand over more.
constexpr double QueueSeconds = 1.0;
constexpr double QueueLowSeconds = 0.3;
constexpr std::size_t MostQueued = 30;

// With TARNEL_PROFILE set, each change of what the mascot does ("walking", "standing", "parked",
// "napping", "still") goes to standard output with the steady clock's seconds, so a cost
// benchmark can tell the wake-ups of each apart.
void reportMotion(const char* state)
{
    static const bool profiling = std::getenv("TARNEL_PROFILE") != nullptr;
    static const char* last = nullptr;
    if (!profiling || state == last)
        return;
    last = state;
    std::printf("caretaker %s %.3f\n", state, monotonicSeconds());
    std::fflush(stdout);
}

// How far a frame change in place may move to meet a sample: a quarter of the frame it ends,
// at most FrameSlack, and never up to the change after it (a quick clip keeps its beat).
double frameSlack(const std::vector<double>& times, double elapsed, double frame, double limit)
{
    double before = -1e9, after = limit;
    for (double time : times) {
        if (time <= elapsed + 1e-6)
            before = std::max(before, time);
        else if (time > frame + 1e-6)
            after = std::min(after, time);
    }
    const double slack = std::min(TarnelSpriteView::FrameSlack, 0.25 * (frame - before));
    return std::max(0.0, std::min(slack, after - frame - 0.03));
}

bool sameOccupied(const std::vector<TarnelSurface>& old, const std::vector<TarnelSurface>& fresh)
{
    return std::equal(old.begin(), old.end(), fresh.begin(), fresh.end(),
        [](const TarnelSurface& a, const TarnelSurface& b) { return a.occupied == b.occupied; });
}

} // namespace

TarnelSpriteView::TarnelSpriteView(Environment environment, QWidget* stage)
    : QWidget(stage)
    , m_env(std::move(environment))
    , m_random(m_env.seed ? TarnelRandom(*m_env.seed) : TarnelRandom())
{
    setObjectName(QStringLiteral("tarnelSprite"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Tarnel"));
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TarnelSpriteView::tick);
    m_parkingWake.setSingleShot(true);
    m_hiddenWake.setSingleShot(true);
    connect(&m_hiddenWake, &QTimer::timeout, this, &TarnelSpriteView::wake);
    m_layer = new TarnelSpriteLayer(
        stage, [this](QPainter& painter) { paintSprite(painter); }, [this](qreal ratio) { return flatFrame(ratio); },
        [this] { return now(); });
    m_layer->setClearAbove(this);
    m_layer->setAheadDropped([this] {
        m_drawnLooks.reset();
        tick();
    });
    QWidget::hide();
}

TarnelSpriteView::~TarnelSpriteView()
{
    delete m_layer;
    setHovering(false);
    if (m_dragging)
        QGuiApplication::restoreOverrideCursor();
}

double TarnelSpriteView::now() const
{
    return m_env.clock ? m_env.clock() : monotonicSeconds();
}

std::vector<TarnelSurface> TarnelSpriteView::noticeable() const
{
    return TarnelLanes::noticeableSurfaces(m_surfaces, m_viewport);
}

void TarnelSpriteView::updateStage(std::vector<TarnelSurface> surfaces, bool animate, QSizeF viewport)
{
    const double t = now();
    // The rhythm is the samples': hand-overs soon after one (a card's layout settling, a
    // figure's fade) leave it be.
    const double gap = t - m_lastStageUpdate;
    if (m_lastStageUpdate < 0 || gap >= 0.5) {
        if (m_lastStageUpdate >= 0 && gap <= 3)
            m_stagePeriod = gap;
        m_lastStageUpdate = t;
    }
    // A frame in place due shortly is shown with this wake-up rather than with one of its own
    // (evaluated a moment past its time, as the timer would have).
    if (m_frameDue && m_timer.isActive() && *m_frameDue - t <= m_frameSlack)
        tickAt(std::max(t, *m_frameDue + 0.001));
    bool unchanged = viewport == m_viewport && TarnelPlanner::sameLayout(m_surfaces, surfaces);
    if (!unchanged && m_running && animate && !m_parked && m_currentRoute)
        unchanged = TarnelLanes::routeStillFits(surfaces, viewport, m_currentRoute->segments, now() - m_routeStart);
    const bool animateChanged = animate != m_running;
    // A caretaker that found no place to stand looks again once what covers the lanes changed,
    // though the cards stayed where they were; one on stage carries on as it was.
    const bool standsNowhere = m_running && !m_shown && !m_currentRoute && !m_parked;
    const bool lookAgain = standsNowhere && unchanged && !sameOccupied(m_surfaces, surfaces);
    m_surfaces = std::move(surfaces);
    m_viewport = viewport;
    m_routine.notice(noticeable());
    // A new sample or layout: the cards under the sprite look different now.
    if (m_layer && m_layer->isVisible() && !m_dismantled) {
        m_layer->refreshBackdrop(aheadOf(m_drawnBox));
        keepLayerUnder();
    }

    if (hiddenUntil()) {
        m_running = animate;
        m_shown = false;
        placeSprite();
        scheduleWake(*hiddenUntil());
        return;
    }
    if (m_dragging)
        return;
    if (unchanged && !animateChanged && !lookAgain) {
        if (!m_running || !(m_parked || m_napping) || m_routine.pending.empty())
            return;
        const bool wasNapping = m_napping;
        halt();
        m_duty.reset();
        advance(false, wasNapping);
        return;
    }
    halt();
    m_running = animate;
    if (!animate && unchanged)
        rest();
    else
        advance(true, false);
}

void TarnelSpriteView::dismantle()
{
    // The stage is going away, often inside its window's destruction: the layer takes no more
    // pictures of it.
    m_dismantled = true;
    if (m_layer)
        m_layer->hideSprite();
    m_running = false;
    halt();
    rest();
}

void TarnelSpriteView::halt()
{
    m_continuing.reset();
    const double t = now();
    if (m_plan && m_env.rig && !m_parked)
        m_continuing = m_plan->track.continuation(t - m_routeStart, *m_env.rig);
    if (m_plan) {
        // What is on screen becomes the model: the playback stops exactly where it is.
        const auto state = m_plan->at(t - m_routeStart);
        m_position = QPointF(state.feet.x(), state.feet.y() - 32);
        m_facesLeft = state.facesLeft;
        if (state.key)
            m_key = *state.key;
    }
    if (m_parkTrack) {
        if (const auto* key = m_parkTrack->keyAt(t - m_parkStart); key && t - m_parkStart < m_parkLength)
            m_key = *key;
    }
    if (!m_dragging && m_shown)
        m_feet = QPointF(m_position.x(), m_position.y() + 32);
    m_currentRoute.reset();
    m_plan.reset();
    m_parkTrack.reset();
    ++m_generation;
    m_parkingWake.stop();
    m_parked = false;
    m_napping = false;
    m_farewellTurnsOff.reset();
    m_floor.reset();
    dropQueuedSteps();
    scheduleTick();
    placeSprite();
}

std::optional<double> TarnelSpriteView::hiddenUntil() const
{
    if (!m_env.defaults)
        return std::nullopt;
    const auto stored = m_env.defaults->doubleValue(HiddenUntilKey);
    const double wall = m_env.wallClock ? m_env.wallClock() : secondsSince1970(currentDate());
    if (!stored || !std::isfinite(*stored) || *stored <= wall)
        return std::nullopt;
    // An edited file or a clock set back could hide the mascot for good: never more than an hour.
    return std::min(*stored, wall + HideLength);
}

void TarnelSpriteView::scheduleWake(double until)
{
    if (m_hiddenWake.isActive())
        return;
    const double wall = m_env.wallClock ? m_env.wallClock() : secondsSince1970(currentDate());
    m_hiddenWake.start(static_cast<int>(std::clamp(until - wall, 0.0, HideLength) * 1000));
}

void TarnelSpriteView::wake()
{
    m_hiddenWake.stop();
    if (m_env.defaults)
        m_env.defaults->remove(HiddenUntilKey);
    m_feet.reset();
    m_entered = false;
    m_duty.reset();
    advance(false, false);
}

void TarnelSpriteView::hideForAnHour()
{
    const double wall = m_env.wallClock ? m_env.wallClock() : secondsSince1970(currentDate());
    if (m_env.defaults)
        m_env.defaults->set(HiddenUntilKey, wall + HideLength);
    scheduleWake(wall + HideLength);
}

void TarnelSpriteView::turnOffNow()
{
    // A copy: switching off may dismantle this view.
    if (auto turnOff = m_turnOff)
        turnOff();
}

void TarnelSpriteView::routeFinished()
{
    if (!m_running || m_dragging || !parentWidget())
        return;
    if (m_farewellTurnsOff) {
        const bool turnOff = *m_farewellTurnsOff;
        halt();
        m_shown = false;
        placeSprite();
        if (turnOff)
            turnOffNow();
        else
            hideForAnHour();
        return;
    }
    halt();
    if (m_duty && m_duty->kind == TarnelRoutine::Duty::Kind::park && m_feet
        && TarnelLanes::restingSurface(m_surfaces, m_viewport, *m_feet)) {
        park();
        return;
    }
    m_duty.reset();
    advance(false, false);
}

void TarnelSpriteView::endPark(int64_t generation)
{
    if (!m_running || !m_parked || generation != m_generation || !parentWidget())
        return;
    halt();
    m_duty.reset();
    advance(false, false);
}

bool TarnelSpriteView::canPlay(const TarnelRoute& route) const
{
    if (!m_env.rig || route.segments.empty())
        return false;
    const auto plan = TarnelTimeline::plan(route.segments, route.entryPhase, *m_env.rig);
    if (plan.duration <= 0 || plan.positions.empty() || plan.track.keys.empty())
        return false;
    return std::all_of(plan.track.keys.begin(), plan.track.keys.end(),
        [&](const auto& key) { return m_env.rig->image(key.clip, key.index) != nullptr; });
}

void TarnelSpriteView::play(TarnelRoute route)
{
    if (!canPlay(route))
        return;
    TarnelTimeline::Plan plan = TarnelTimeline::plan(route.segments, route.entryPhase, *m_env.rig);
    m_shown = true;
    m_parkTrack.reset();
    m_anchorY = 0.5;
    m_tilt = 0;
    m_key = { "idle", 0 };
    m_facesLeft = route.segments.front().state(0).facesLeft;
    m_feet = route.segments.back().to;
    ++m_generation;
    m_routeStart = now();
    m_napping = std::any_of(route.segments.begin(), route.segments.end(),
        [](const TarnelSegment& s) { return s.action == TarnelAction::nap; });
    m_currentRoute = std::move(route);
    m_plan = std::move(plan);
    tick();
}

void TarnelSpriteView::tick()
{
    tickAt(now());
}

void TarnelSpriteView::tickAt(double t)
{
    if (m_plan) {
        const double elapsed = t - m_routeStart;
        const auto state = m_plan->at(elapsed);
        m_position = QPointF(state.feet.x(), state.feet.y() - 32);
        m_facesLeft = state.facesLeft;
        if (state.key)
            m_key = *state.key;
        m_floor = state.floor;
        placeSprite();
        if (elapsed >= m_plan->duration) {
            m_timer.stop();
            routeFinished();
            return;
        }
    } else if (m_dragging && m_env.rig) {
        const double held = t - m_dragStart;
        const int lift = m_env.rig->frameCount("dangleLift"), dangle = m_env.rig->frameCount("dangle");
        if (held < 0.3 && lift > 0)
            m_key = { "dangleLift", std::min(static_cast<int>(held / 0.3 * lift), lift - 1) };
        else if (dangle > 0)
            m_key = { "dangle", static_cast<int>(std::fmod(held - 0.3, 1.4) / 1.4 * dangle) % dangle };
        else if (lift > 0)
            m_key = { "dangleLift", lift - 1 };
        placeSprite();
    } else if (m_parkTrack) {
        const double elapsed = t - m_parkStart;
        if (const auto* key = m_parkTrack->keyAt(elapsed))
            m_key = elapsed < m_parkLength ? *key : TarnelFrameTrack::Key { "idle", 0 };
        placeSprite();
    }
    scheduleTick(t);
}

void TarnelSpriteView::scheduleTick()
{
    scheduleTick(now());
}

void TarnelSpriteView::wakeAt(double at, double soonest)
{
    const double from = now();
    const int wait = std::max(1, static_cast<int>(std::ceil(std::max(at - from, soonest) * 1000)));
    m_wakeAt = from + wait / 1000.0;
    if (!m_timer.isActive() || m_timer.interval() != wait)
        m_timer.start(wait);
}

double TarnelSpriteView::alignedToStage(double due) const
{
    // The window hands the stage over at every sample: a frame due shortly before the next one
    // waits for it (a moment after it, should it be late).
    if (m_stagePeriod <= 0 || m_lastStageUpdate < 0)
        return due;
    double expected = m_lastStageUpdate + m_stagePeriod;
    while (expected < due)
        expected += m_stagePeriod;
    return expected - due + 0.02 <= m_frameSlack ? expected + 0.02 : due;
}

void TarnelSpriteView::scheduleTick(double t)
{
    m_frameDue.reset();
    if (m_dragging) {
        if (!m_timer.isActive() || m_timer.interval() != StepMilliseconds)
            m_timer.start(StepMilliseconds);
        m_wakeAt = t + StepMilliseconds / 1000.0;
        return;
    }
    if (m_plan) {
        // Moving: a step every StepMilliseconds. Standing (a look, a repair, a nap): only when
        // the next frame, turn, cut-off or move is due.
        const double elapsed = t - m_routeStart;
        double next = m_plan->duration;
        const auto& positions = m_plan->positions;
        for (size_t i = 0; i + 1 < positions.size(); ++i) {
            if (positions[i + 1].first <= elapsed)
                continue;
            if (positions[i].first <= elapsed && positions[i].second != positions[i + 1].second) {
                next = elapsed;
                break;
            }
            if (positions[i].second != positions[i + 1].second) {
                next = std::min(next, positions[i].first);
                break;
            }
        }
        auto firstAfter = [&](double time, double& into) {
            if (time > elapsed + 1e-6)
                into = std::min(into, time);
        };
        for (const auto& [time, left] : m_plan->facing)
            firstAfter(time, next);
        for (const auto& [time, floor] : m_plan->masks)
            firstAfter(time, next);
        double frame = next;
        for (double time : m_plan->track.times)
            firstAfter(time, frame);
        const bool moving = next <= elapsed;
        reportMotion(moving ? "walking" : m_napping ? "napping" : "standing");
        if (queueSteps(t))
            return;
        if (moving) {
            wakeAt(t, StepMilliseconds / 1000.0);
            return;
        }
        if (frame < next) {
            m_frameDue = m_routeStart + frame;
            m_frameSlack = frameSlack(m_plan->track.times, elapsed, frame, next);
            wakeAt(alignedToStage(*m_frameDue), StepMilliseconds / 1000.0);
            return;
        }
        wakeAt(m_routeStart + next, StepMilliseconds / 1000.0);
        return;
    }
    reportMotion(m_parked ? "parked" : "still");
    if (m_parkTrack) {
        // Frames only: wake at the next frame change rather than every 16 ms.
        const double elapsed = t - m_parkStart;
        std::optional<double> next;
        for (double time : m_parkTrack->times)
            if (time > elapsed + 1e-6) {
                next = time;
                break;
            }
        if (next && *next < m_parkLength) {
            m_frameDue = m_parkStart + *next;
            m_frameSlack = frameSlack(m_parkTrack->times, elapsed, *next, m_parkLength);
            wakeAt(alignedToStage(*m_frameDue), 0);
            return;
        }
        if (!next && elapsed < m_parkLength)
            next = m_parkLength;
        if (next) {
            wakeAt(m_parkStart + *next, 0);
            return;
        }
    }
    m_timer.stop();
}

bool TarnelSpriteView::queueSteps(double t)
{
    // The steps of the coming second, handed to the X server to show each at its time: a step
    // every StepMilliseconds while moving, and every change in place at its own time. They stop
    // short of the end of the route, of the patch's edge and of the pointer.
    if (!m_plan || !m_layer || !m_env.rig || m_dragging || m_hovering || m_tilt != 0 || !m_shown || m_dismantled
        || !isVisible() || hiddenUntil())
        return false;
    const auto queuedUntil = m_layer->queuedUntil();
    if (!queuedUntil && !m_layer->canQueue())
        return false;
    if (queuedUntil && *queuedUntil - t > QueueLowSeconds) {
        wakeAt(*queuedUntil - QueueLowSeconds, StepMilliseconds / 1000.0);
        return true;
    }
    const double step = StepMilliseconds / 1000.0;
    // From the last step queued, or from now once they have all shown.
    const double start = queuedUntil && *queuedUntil > t - step ? *queuedUntil : t;
    const double end = std::min(t + QueueSeconds, m_routeStart + m_plan->duration);
    // The moments anything in place changes, between the steps of a walk.
    std::vector<double> moments;
    const auto within = [&](double time) {
        const double at = m_routeStart + time;
        if (at > start + 1e-6 && at < end)
            moments.push_back(at + 0.001);
    };
    for (double time : m_plan->track.times)
        within(time);
    for (const auto& [time, left] : m_plan->facing)
        within(time);
    for (const auto& [time, floor] : m_plan->masks)
        within(time);
    for (const auto& [time, point] : m_plan->positions)
        within(time);
    std::sort(moments.begin(), moments.end());
    const qreal ratio = devicePixelRatioF();
    std::vector<TarnelSpriteLayer::Ahead> steps;
    std::optional<std::tuple<QRect, const QImage*, std::optional<double>>> last;
    double until = end;
    bool stopped = false, full = false;
    auto stepAt = [&](double at) {
        const auto state = m_plan->at(at - m_routeStart);
        const QPointF position(state.feet.x(), state.feet.y() - 32);
        const QRect box = boxAt(position);
        full = steps.size() >= MostQueued;
        if (full || !m_layer->holds(box) || pointerNear(box)) {
            until = at;
            stopped = true;
            return;
        }
        const QImage* image = state.key ? m_env.rig->image(state.key->clip, state.key->index) : nullptr;
        if (!image)
            image = m_env.rig->image("idle", 0);
        const QImage* drawn = image ? &drawnFrame(*image, ratio, state.facesLeft) : nullptr;
        const std::optional<double> floor = state.floor ? std::optional(*state.floor + 1) : std::nullopt;
        const auto looks = std::tuple { box, drawn, floor };
        if (last == looks)
            return;
        last = looks;
        TarnelSpriteLayer::Ahead ahead;
        ahead.at = at;
        ahead.box = box;
        if (drawn)
            ahead.image = *drawn;
        ahead.target = QRect(box.left() + Margin, box.top() + Margin, 76, 76);
        ahead.floor = floor;
        steps.push_back(std::move(ahead));
    };
    // What shows at the start was handed over already, or is on screen.
    {
        const auto state = m_plan->at(start - m_routeStart);
        const QRect box = boxAt(QPointF(state.feet.x(), state.feet.y() - 32));
        const QImage* image = state.key ? m_env.rig->image(state.key->clip, state.key->index) : nullptr;
        if (!image)
            image = m_env.rig->image("idle", 0);
        last = std::tuple { box, image ? &drawnFrame(*image, ratio, state.facesLeft) : nullptr,
            state.floor ? std::optional(*state.floor + 1) : std::nullopt };
    }
    std::size_t moment = 0;
    const double firstStep = start + step;
    for (double at = firstStep; at < end && !stopped; at += step) {
        for (; moment < moments.size() && moments[moment] < at && !stopped; ++moment)
            stepAt(moments[moment]);
        if (!stopped)
            stepAt(at);
    }
    for (; moment < moments.size() && !stopped; ++moment)
        stepAt(moments[moment]);
    if (steps.empty()) {
        if (!queuedUntil)
            return false;
        // Nothing changes before `until`: wake then.
        wakeAt(until, StepMilliseconds / 1000.0);
        return true;
    }
    if (m_layer->queueAhead(steps) != int(steps.size()))
        return false;
    // Awake again when they run low, at the first step that could not be queued, or at the end.
    const double wake = (stopped && !full) || until >= m_routeStart + m_plan->duration ? until : until - QueueLowSeconds;
    wakeAt(std::max(wake, t), StepMilliseconds / 1000.0);
    return true;
}

void TarnelSpriteView::dropQueuedSteps()
{
    if (!m_layer || !m_layer->queuedUntil())
        return;
    m_layer->dropAhead();
    // What is on screen is a step the view did not draw: the next one draws in full.
    m_drawnLooks.reset();
}

const QImage* TarnelSpriteView::shownImage() const
{
    if (!m_env.rig)
        return nullptr;
    if (m_shownFrame && m_shownFrame->key == m_key)
        return m_shownFrame->image;
    const QImage* image = m_env.rig->image(m_key.clip, m_key.index);
    if (!image)
        image = m_env.rig->image("idle", 0);
    m_shownFrame = ShownFrame { m_key, image, image ? m_env.rig->visibleBounds(*image) : QRect() };
    return image;
}

QRect TarnelSpriteView::shownVisibleBounds() const
{
    return shownImage() && m_shownFrame ? m_shownFrame->visible : QRect();
}

TarnelSpriteLayer* TarnelSpriteView::layer() const
{
    return m_layer;
}

void TarnelSpriteView::keepLayerUnder()
{
    // Restacking repaints: only when something came between.
    QWidget* stage = parentWidget();
    if (!m_layer || !stage)
        return;
    const auto& children = stage->children();
    const qsizetype index = children.indexOf(m_layer);
    if (index < 0 || children.value(index + 1) != this)
        m_layer->stackUnder(this);
}

QRect TarnelSpriteView::boxAt(QPointF position) const
{
    return QRect(qRound(position.x() - 38 - Margin), qRound(position.y() - m_anchorY * 76 - Margin), 76 + 2 * Margin,
        76 + 2 * Margin);
}

QRect TarnelSpriteView::aheadOf(const QRect& box) const
{
    if (m_dragging)
        return box.adjusted(-120, -120, 120, 120);
    QRect ahead = box;
    if (m_plan) {
        const double elapsed = now() - m_routeStart;
        for (double t = 0.1; t <= LayerAheadSeconds; t += 0.1) {
            const double at = std::min(elapsed + t, m_plan->duration);
            const QPointF feet = m_plan->at(at).feet;
            ahead |= boxAt(QPointF(feet.x(), feet.y() - 32));
            if (at >= m_plan->duration)
                break;
        }
    }
    return ahead;
}

void TarnelSpriteView::placeSprite()
{
    const QImage* image = shownImage();
    if (!m_shown || !image) {
        if (isVisible())
            QWidget::hide();
        if (m_layer)
            m_layer->hideSprite();
        m_drawnLooks.reset();
        return;
    }
    const QRect box = boxAt(m_position);
    const auto looks = std::make_tuple(m_key.clip, m_key.index, m_facesLeft, m_tilt, m_floor);
    // A tick that changes nothing on screen draws nothing.
    if (isVisible() && box == m_drawnBox && m_drawnLooks == looks && m_layer && m_layer->isVisible())
        return;
    // Upright, the frame fills only the middle of its box (the margin is room for a tilt), so the
    // view takes only that, a pixel wider for the frame's placing: its moves and masks then
    // repaint no more than a step has to.
    const QRect area = m_tilt == 0 ? box.adjusted(Margin - 1, Margin - 1, 1 - Margin, 1 - Margin) : box;
    // Most of the frame is clear around the body: a step repaints only what the frame shows,
    // where it was and where it is.
    QRect painted = area;
    if (m_tilt == 0) {
        QRect visible = shownVisibleBounds();
        if (m_facesLeft)
            visible.moveLeft(TarnelRigClips::MapEdge - visible.right() - 1);
        painted = visible.isEmpty() ? QRect() : visible.translated(box.topLeft() + QPoint(Margin, Margin));
    }
    const QRect previousPainted = m_paintedArea;
    m_drawnBox = box;
    m_drawnArea = area;
    m_paintedArea = painted;
    placeHitArea(box, area);
    if (!isVisible()) {
        QWidget::show();
        raise();
    }
    if (m_layer && !m_dismantled) {
        m_layer->showSprite(box, painted, m_drawnLooks ? previousPainted : painted, [&] { return aheadOf(box); });
        keepLayerUnder();
    }
    m_drawnLooks = looks;
}

bool TarnelSpriteView::pointerNear(const QRect& box) const
{
    // Far enough around the box that the pointer cannot reach the body between two steps.
    constexpr int Near = 48;
    return m_dragging || m_hovering || (m_pointer && box.adjusted(-Near, -Near, Near, Near).contains(m_pointer->toPoint()));
}

void TarnelSpriteView::placeHitArea(const QRect& box, const QRect& area)
{
    // Clicks on the body come to this view, masked to the body; beside it they reach the cards.
    // Each move and new mask makes Qt work out what it uncovered, so away from the pointer the
    // view stays where it is, masked to nothing, and follows the sprite again as the pointer nears.
    if (!pointerNear(box)) {
        if (!m_hitAway) {
            m_hitAway = true;
            m_maskShown = QRegion(-2, -2, 1, 1);
            setMask(m_maskShown);
        }
        return;
    }
    m_hitAway = false;
    // The pointer near: steps go one by one again, each one where the plan has the sprite now.
    dropQueuedSteps();
    if (geometry() != area)
        setGeometry(area);
    const QPoint inArea = box.topLeft() - area.topLeft();
    QRegion mask = m_tilt == 0 ? hitRegion().translated(inArea) : QRegion(rect());
    if (m_floor) {
        const int cut = static_cast<int>(std::floor(*m_floor + 1 - area.top()));
        mask &= QRegion(0, 0, width(), std::max(cut, 0));
    }
    // An empty mask would mean none at all: while sunk below an edge, a spot outside hides it.
    if (mask.isEmpty())
        mask = QRegion(-2, -2, 1, 1);
    if (mask != m_maskShown) {
        m_maskShown = mask;
        setMask(mask);
    }
}

QRegion TarnelSpriteView::hitRegion() const
{
    const QImage* image = shownImage();
    if (!image)
        return {};
    const auto cacheKey = std::pair { image->cacheKey(), m_facesLeft };
    auto cached = m_regions.find(cacheKey);
    if (cached == m_regions.end()) {
        const auto& alpha = m_env.rig->alphaMap(*image);
        constexpr int Edge = TarnelRigClips::MapEdge;
        QBitmap bitmap(Edge, Edge);
        bitmap.fill(Qt::color0);
        QPainter painter(&bitmap);
        painter.setPen(Qt::color1);
        for (int y = 0; y < Edge; ++y) {
            for (int x = 0; x < Edge; ++x) {
                const double u = m_facesLeft ? Edge - (x + 0.5) : x + 0.5;
                const double v = y + 0.5;
                bool hit = false;
                for (int dy : { -2, 0, 2 }) {
                    for (int dx : { -2, 0, 2 }) {
                        const int row = static_cast<int>(v + dy), column = static_cast<int>(u + dx);
                        if (row < 0 || row > Edge - 1 || column < 0 || column > Edge - 1)
                            continue;
                        if (alpha[static_cast<size_t>(row * Edge + column)] > TarnelRigClips::OpaqueAlpha)
                            hit = true;
                    }
                }
                if (hit)
                    painter.drawPoint(x, y);
            }
        }
        painter.end();
        cached = m_regions.emplace(cacheKey, QRegion(bitmap)).first;
    }
    return cached->second.translated(Margin, Margin);
}

bool TarnelSpriteView::opaqueHit(QPointF p) const
{
    if (!m_shown || hiddenUntil() || !m_env.rig)
        return false;
    const QRectF frame(m_position.x() - 38, m_position.y() - m_anchorY * 76, 76, 76);
    if (!(p.x() >= frame.left() && p.x() < frame.right() && p.y() >= frame.top() && p.y() < frame.bottom()))
        return false;
    const QImage* image = shownImage();
    if (!image)
        return false;
    double u = (p.x() - frame.left()) / frame.width() * 76;
    if (m_facesLeft)
        u = 76 - u;
    const double v = (p.y() - frame.top()) / frame.height() * 76;
    const auto& alpha = m_env.rig->alphaMap(*image);
    for (int dy : { -2, 0, 2 }) {
        for (int dx : { -2, 0, 2 }) {
            const int row = static_cast<int>(v + dy), column = static_cast<int>(u + dx);
            if (row < 0 || row > 75 || column < 0 || column > 75)
                continue;
            if (alpha[static_cast<size_t>(row * 76 + column)] > TarnelRigClips::OpaqueAlpha)
                return true;
        }
    }
    return false;
}

void TarnelSpriteView::paintEvent(QPaintEvent*)
{
    // The sprite layer beneath draws the frame.
}

const QImage& TarnelSpriteView::drawnFrame(const QImage& image, qreal ratio, bool facesLeft) const
{
    const auto key = std::tuple { image.cacheKey(), facesLeft, ratio };
    if (m_lastDrawnFrame && m_lastDrawnFrame->first == key)
        return *m_lastDrawnFrame->second;
    auto found = m_drawnFrames.find(key);
    if (found != m_drawnFrames.end()) {
        m_lastDrawnFrame = { key, &found->second };
        return found->second;
    }
    if (m_drawnFrames.size() >= 96) {
        m_drawnFrames.clear(); // a few clips' worth in both facings
        m_lastDrawnFrame.reset();
    }
    const int side = static_cast<int>(std::lround(76 * ratio));
    QImage frame = image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .mirrored(facesLeft, false)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    const QImage& drawn = m_drawnFrames.emplace(key, std::move(frame)).first->second;
    m_lastDrawnFrame = { key, &drawn };
    return drawn;
}

std::optional<TarnelSpriteLayer::FlatFrame> TarnelSpriteView::flatFrame(qreal ratio) const
{
    // As paintSprite draws it upright.
    const QImage* image = shownImage();
    if (!image || !m_shown || !isVisible())
        return TarnelSpriteLayer::FlatFrame {};
    if (m_tilt != 0)
        return std::nullopt;
    TarnelSpriteLayer::FlatFrame frame;
    frame.image = &drawnFrame(*image, ratio, m_facesLeft);
    frame.target = QRect(m_drawnBox.left() + Margin, m_drawnBox.top() + Margin, 76, 76);
    if (m_floor)
        frame.floor = *m_floor + 1;
    return frame;
}

void TarnelSpriteView::paintSprite(QPainter& painter) const
{
    const QImage* image = shownImage();
    if (!image || !m_shown || !isVisible())
        return;
    const QRect box = m_drawnBox;
    if (m_tilt == 0) {
        const QRectF frame(box.left() + Margin, box.top() + Margin, 76, 76);
        painter.save();
        if (m_floor)
            painter.setClipRect(QRectF(box.left(), box.top(), box.width(), *m_floor + 1 - box.top()), Qt::IntersectClip);
        painter.drawImage(frame, drawnFrame(*image, painter.device()->devicePixelRatioF(), m_facesLeft));
        painter.restore();
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(box.topLeft());
    if (m_floor)
        painter.setClipRect(QRectF(0, 0, box.width(), *m_floor + 1 - box.top()), Qt::IntersectClip);
    painter.translate(Margin + 38, Margin + m_anchorY * 76);
    painter.rotate(m_tilt * 180 / std::numbers::pi);
    painter.scale(m_facesLeft ? -1 : 1, 1);
    painter.drawImage(QRectF(-38, -m_anchorY * 76, 76, 76), *image);
    painter.restore();
}

} // namespace tarnel
