/*
 * Draws a ring chart of disk usage and turns mouse, pinch and key input on it into callbacks.
 * setLayout takes a snapshot with its segments and plans a transition from what is on screen;
 * while that runs, a 16 ms clock asks for frames that drawFrame paints directly. At rest,
 * paintResting copies cached pixmaps instead, so a setter that changes what they hold must go
 * through invalidateRest. Highlights stay out of the cache and are laid over it. Times are seconds
 * from now(), and a negative m_highlightStart means no fade is running.
 */
#include "ui/lens/SunburstView.h"

#include "model/Format.h"
#include "storage/LensTiming.h"
#include "storage/SpaceLensNode.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/lens/SunburstAccessible.h"
#include "ui/lens/SunburstScanRing.h"
#include "ui/storage/StorageScreenTexts.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>
#include <map>
#include <numbers>

namespace tarnel {

namespace {

constexpr double SunburstViewPi = std::numbers::pi;
// In seconds, since it is compared with differences between values of now().
constexpr double HighlightFade = 0.16;
// What a highlight leaves of the segments it does not light up.
constexpr double DimmedStrength = 0.58;

// Builds the outline of one segment in widget coordinates. Arc radii are in ring units counted
// from the hole's edge, angles in radians. Taking 1.5 off both radial sides leaves a 3-point gap
// between neighbouring rings, and the second max keeps a very thin ring from turning inside out.
QPainterPath sunburstArcPath(const SunburstGeometry& g, const SunburstArc& arc)
{
    const double rIn = std::max(0.0, g.holeRadius + arc.inner * g.ringWidth + 1.5);
    const double rOut = std::max(rIn, g.holeRadius + arc.outer * g.ringWidth - 1.5);
    // The gap between neighbours in a ring is capped at 8% of the span so that slivers survive: a
    // span of 0.05 loses 0.004 at each end, a span of 1 loses 0.006.
    const double inset = std::min((arc.end - arc.start) * 0.08, 0.006);
    const double a0 = arc.start + inset;
    const double a1 = arc.end - inset;
    // QPainter's angles are degrees counter-clockwise in y-down space: negate.
    const auto deg = [](double radians) { return -radians * 180 / SunburstViewPi; };
    QPainterPath path;
    const QPointF c = g.centre;
    path.moveTo(c + QPointF(std::cos(a0), std::sin(a0)) * rOut);
    // The sweep is a difference of negated angles, so it comes out negative, which arcTo draws
    // clockwise on screen, from a0 to a1. The inner arc below runs back the other way to close the
    // shape.
    path.arcTo(QRectF(c.x() - rOut, c.y() - rOut, 2 * rOut, 2 * rOut), deg(a0), deg(a1) - deg(a0));
    path.lineTo(c + QPointF(std::cos(a1), std::sin(a1)) * rIn);
    // With no inner radius the line above has already reached the centre, and the segment is a
    // plain wedge.
    if (rIn > 0)
        path.arcTo(QRectF(c.x() - rIn, c.y() - rIn, 2 * rIn, 2 * rIn), deg(a1), deg(a0) - deg(a1));
    path.closeSubpath();
    return path;
}

// Mixes channel by channel: f = 0 gives a, f = 1 gives b. The result is opaque whatever alpha the
// inputs had, so callers set their own afterwards.
QColor sunburstBlend(const QColor& a, const QColor& b, double f)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * f), float(a.greenF() + (b.greenF() - a.greenF()) * f),
        float(a.blueF() + (b.blueF() - a.blueF()) * f), 1);
}

// Fills a path with parallel 45-degree lines, each moving as far sideways as the area is high. The
// lines span the whole widget, not the segment, so the pattern stays in place while a segment
// moves beneath it.
void sunburstHatch(QPainter& painter, const QPainterPath& clip, QSizeF size, double step, bool rising, QColor color)
{
    painter.save();
    // Intersecting keeps the clip the caller has set, here the disc from drawFrame; replacing it
    // would let the lines run past the disc.
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.setPen(QPen(color, 1));
    const double w = size.width();
    const double h = size.height();
    QPainterPath lines;
    // Starting a full height left of the edge is what covers the left side: a line starting at x =
    // 0 already leans away from it.
    for (double x = -h; x <= w; x += step) {
        if (rising) {
            lines.moveTo(x, h);
            lines.lineTo(x + h, 0);
        } else {
            lines.moveTo(x, 0);
            lines.lineTo(x + h, h);
        }
    }
    painter.drawPath(lines);
    painter.restore();
}

} // namespace

void SunburstView::setHeightLimit(int limit)
{
    if (limit == m_heightLimit)
        return;
    m_heightLimit = limit;
    // Tells the parent layout that the size it has stored for this widget may no longer hold.
    updateGeometry();
}

SunburstView::SunburstView(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, move events arrive only while a button is down, and hovering would not
    // work.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // As tall as its width allows, never stretched by its neighbours: the rings stay put
    // while the legend under them comes and goes.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_elapsed.start();
    m_clock.setTimerType(Qt::PreciseTimer);
    m_clock.setInterval(16);
    connect(&m_clock, &QTimer::timeout, this, [this] { tick(); });
    m_scanRing = new SunburstScanRing(this);
    // A child that was not hidden explicitly would appear together with its parent; the ring must
    // wait for setGeometryFrom.
    m_scanRing->hide();
    SunburstAccessible::install();
}

SunburstView::~SunburstView() = default;

// Seconds since construction on a steady clock. They are never negative, which leaves -1 free to
// mean that no highlight fade is running.
double SunburstView::now() const
{
    return double(m_elapsed.nsecsElapsed()) / 1e9;
}

// Replaces the chart's data. The order matters: the plan and the colours of departing segments
// come from the old members, so both are finished before the new values are stored.
void SunburstView::setLayout(SharedLensSnapshot snapshot, const std::string& root, const std::string& rootTitle,
    std::vector<LensSunburstSegment> segments, LensSizeBasis basis)
{
    const double t = now();
    const std::string scanID = snapshot ? snapshot->id : std::string();
    const auto oldBranches = branches();
    // True when the final result of a scan replaces a preview of the same root; the planner is
    // told so that it can treat this case apart from a change of scan.
    const bool settlesPreview = m_snapshot && m_snapshot->isPreview && snapshot && !snapshot->isPreview
        && snapshot->root == m_snapshot->root;
    // Old arcs are sampled at the present moment, so a transition that interrupts another sets off
    // from where the segments are now, not from where they were heading.
    auto plan = planSunburstTransition(
        m_reduceMotion, m_segments, [&](size_t i) { return m_motion.arc(m_segments[i], t); }, m_root, m_scanID,
        segments, root, scanID, sunburstUnseenAngle(geometry()), settlesPreview);
    // Without a restart, the motion under way and its departing segments are left as they are.
    if (plan.restart) {
        std::vector<Leaving> leaving;
        for (const auto& l : plan.leaving) {
            // The colour is fixed now because segmentColor reads m_snapshot, which is about to be
            // replaced. The arc's current alpha is folded in, so a segment that was half faded in
            // starts leaving at half strength.
            QColor color = segmentColor(m_segments[l.oldIndex], oldBranches);
            color.setAlphaF(float(color.alphaF() * l.arc.alpha));
            leaving.push_back({ l.arc, color });
        }
        m_leaving = std::move(leaving);
        m_motion = {};
        m_motion.kind = plan.kind;
        m_motion.length = plan.length;
        m_motion.from = std::move(plan.from);
        m_motion.start = t;
        // The start time is provisional. paintEvent sets it again at the first frame, so a delay
        // between layout and painting does not eat into the motion.
        m_motion.clockPending = plan.kind != SunburstMotionKind::none;
    }
    m_snapshot = std::move(snapshot);
    m_scanID = scanID;
    m_root = root;
    m_rootTitle = rootTitle;
    m_segments = std::move(segments);
    m_basis = basis;
    // The remembered id belongs to the old segments. Forgetting it makes the next mouse move over
    // a segment report a hover again, even if the id is the same.
    m_pointerID.reset();
    invalidateRest();
    if (m_motion.kind != SunburstMotionKind::none)
        startClock();
    m_scanRing->setGeometryFrom(geometry(), m_scanning);
    // Skipped once this scan's chart has been reported complete, so moving to another folder in
    // the same scan adds no further mark.
    if (timesLens() && m_snapshot && !m_snapshot->isPreview && m_drawnComplete != m_scanID)
        markLens("chart laid out", m_root);
}

// Keeps the outgoing highlight beside the new one, since the fade is worked out per segment from
// its strength under each. With reduced motion the start is -1, which makes the painters take the
// fade as finished.
void SunburstView::setHighlighted(std::optional<std::string> path)
{
    if (path == m_highlighted)
        return;
    m_previousHighlight = m_highlighted;
    m_highlighted = std::move(path);
    m_highlightStart = m_reduceMotion ? -1 : now();
    // The cached layers hold no highlight: they stay.
    ++m_accessibleRevision;
    update();
    if (!m_reduceMotion)
        startClock();
}

// Turning this on ends a running motion and fade at once. The clock can stop here because nothing
// is left that needs frames.
void SunburstView::setReduceMotion(bool reduceMotion)
{
    if (reduceMotion == m_reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    if (reduceMotion) {
        // Whatever is moving lands where it was going.
        m_motion = {};
        m_leaving.clear();
        m_highlightStart = -1;
        m_clock.stop();
        invalidateRest();
    }
    // A turning ring keeps its pace until it is shown again.
    if (!m_scanRing->isVisible())
        m_scanRing->setReduceMotion(reduceMotion);
}

void SunburstView::setSelected(std::set<std::string> paths)
{
    if (paths == m_selected)
        return;
    m_selected = std::move(paths);
    invalidateRest();
}

void SunburstView::setScanning(bool scanning)
{
    if (scanning == m_scanning)
        return;
    m_scanning = scanning;
    // The pace is chosen before the ring is shown because its angle is elapsed time divided by the
    // period. Changing it in mid-turn would make the ring jump: at 9 s, 1.8 s per turn gives 5
    // whole turns, 6 s per turn gives one and a half.
    if (scanning)
        m_scanRing->setReduceMotion(m_reduceMotion);
    m_scanRing->setGeometryFrom(geometry(), m_scanning);
    // The line of text in the centre depends on scanning and is part of the cached layers.
    invalidateRest();
}

void SunburstView::setTextScale(double scale)
{
    if (scale == m_textScale)
        return;
    m_textScale = scale;
    invalidateRest();
    updateGeometry();
}

// The predicate is asked while segments are drawn, and its answers are then held in the cached
// layers. When they change, this has to be called again, or something else must invalidate the
// cache. Functions cannot be compared, so there is no early return as in the other setters.
void SunburstView::setMissing(std::function<bool(const std::string&)> isMissing)
{
    m_isMissing = std::move(isMissing);
    invalidateRest();
}

void SunburstView::setShowsLocationsHint(bool value)
{
    if (value == m_locationsHint)
        return;
    m_locationsHint = value;
    invalidateRest();
}

// Marks the cached drawing as stale and schedules a paint. The pixmaps are kept, because
// paintResting can redraw into them when their size still fits.
void SunburstView::invalidateRest()
{
    ++m_accessibleRevision;
    m_restValid = false;
    update();
}

// Two independent things need frames: a layout motion and a highlight fade. Either one keeps the
// clock going.
bool SunburstView::needsFrames(double t) const
{
    return m_motion.running(t) || (m_highlightStart >= 0 && t - m_highlightStart < HighlightFade);
}

// Starts nothing while the view is hidden; showEvent checks again and picks up whatever is still
// unfinished.
void SunburstView::startClock()
{
    if (!m_clock.isActive() && isVisible())
        m_clock.start();
}

// Requests a frame, then decides whether more are needed. update() only schedules the paint, so
// the state cleared below is what that paint will see.
void SunburstView::tick()
{
    update();
    const double t = now();
    // A view too small to draw never draws the frame that starts a transition:
    // settle it here instead of asking for frames forever.
    if (!geometry().drawable() || !m_snapshot) {
        m_motion = {};
        m_leaving.clear();
    }
    // Once time has run out, the motion is cleared so that the coming paint takes the resting
    // path, and the cache is rebuilt from the settled layout.
    if (!needsFrames(t)) {
        m_clock.stop();
        m_motion = {};
        m_leaving.clear();
        invalidateRest();
    }
}

void SunburstView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (needsFrames(now()))
        startClock();
    m_scanRing->setGeometryFrom(geometry(), m_scanning);
}

void SunburstView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_clock.stop();
}

void SunburstView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_scanRing->setGeometryFrom(geometry(), m_scanning);
    invalidateRest();
}

// Colours are resolved when the layers are drawn, so a change of palette or style would leave the
// old ones on screen.
void SunburstView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        invalidateRest();
}

// Lists the first ring's branches in segment order. segmentColor passes the list on to pick a hue,
// so a list must be used with the segments it was made from; setLayout keeps the old one for that
// reason.
std::vector<std::string> SunburstView::branches() const
{
    std::vector<std::string> out;
    for (const auto& s : m_segments)
        if (s.depth == 1)
            out.push_back(s.branch);
    return out;
}

QColor SunburstView::segmentColor(const LensSunburstSegment& segment, const std::vector<std::string>& branchList) const
{
    if (segment.kind == LensSunburstSegment::Kind::unaccounted)
        return Palette::cautionBackground().resolve(this);
    const QColor base = QColor::fromHsvF(float(segmentHue(segment, branchList)), 0.66f, 0.89f);
    const QColor background = Palette::windowBackground().resolve(this);
    // Mixing towards the window background makes a segment paler without making it transparent, so
    // nothing drawn beneath it shines through.
    QColor color = sunburstBlend(base, background, segmentBlend(segment, m_snapshot.get()));
    color.setAlphaF(segment.path ? 1.0f : 0.5f);
    return color;
}

// Chooses between two ways to paint: cached layers when no motion is set, or a full frame while
// one is. A motion that has ended but has not yet been cleared by tick still takes the second way,
// at its final position.
void SunburstView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const SunburstGeometry g = geometry();
    if (!g.drawable() || !m_snapshot)
        return;
    const double t = now();
    if (timesLens() && !m_snapshot->isPreview && m_timedFirstFrame != m_scanID) {
        m_timedFirstFrame = m_scanID;
        markLens("chart first frame", m_root);
    }
    // The motion's time begins with its first painted frame, so its opening is seen even if layout
    // or showing the window took long.
    if (m_motion.clockPending) {
        m_motion.clockPending = false;
        m_motion.start = t;
    }
    if (!m_motion.running(t) && m_motion.kind == SunburstMotionKind::none) {
        paintResting(painter, t);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    drawFrame(painter, t, false);
    // The motion's last frame already shows the layout as it rests.
    if (m_motion.progress(t) >= 1)
        noteChartDrawn();
}

// Reports a finished chart once per scan, leaving out previews and anything painted while
// scanning. It reads m_snapshot unchecked, relying on paintEvent to return early without one. The
// id is stored before the callback runs, so a repaint caused by the callback does not report
// again.
void SunburstView::noteChartDrawn()
{
    if (m_snapshot->isPreview || m_scanning || m_drawnComplete == m_scanID)
        return;
    m_drawnComplete = m_scanID;
    markLens("chart complete", m_root);
    if (chartDrawn)
        chartDrawn();
}

// Gives the part of the widget the cached layers cover, in device pixels, rounded outwards and cut
// to the widget. With an outer radius of 84 around (200, 100) and a ratio of 2, half is 100, and
// the square from (100, 0) to (300, 200) becomes 400 by 400 pixels starting at (400 / 2, 0).
QRect SunburstView::restingArea(qreal ratio) const
{
    const QRect whole(QPoint(0, 0), (QSizeF(size()) * ratio).toSize());
    const SunburstGeometry g = geometry();
    if (!g.drawable())
        return whole;
    // The geometry keeps a 16-point margin inside the shorter side; the capacity arc reaches 13 of it.
    const double half = g.outerRadius + 16;
    const QRectF square(g.centre.x() - half, g.centre.y() - half, 2 * half, 2 * half);
    return QRectF(square.topLeft() * ratio, square.size() * ratio).toAlignedRect() & whole;
}

// Paints the settled chart from two pixmaps, one at full strength and one dimmed. A highlight is
// made by laying parts of the full one over the dimmed one, so a fade costs clips and copies
// instead of drawing labels and hatching again for each frame.
void SunburstView::paintResting(QPainter& painter, double t)
{
    const qreal ratio = devicePixelRatioF();
    // The rings, the capacity arc around them and the centre lie in the square the shorter
    // side spans around the centre: the layers hold that square, not the empty width beside
    // it (half of a map twice as wide as high, as a 1,120-point window lays it out).
    const QRect covered = restingArea(ratio);
    const QSize pixels = covered.size();
    // Back in points, but still on a whole device pixel, so the layer is copied pixel for pixel
    // without being resampled.
    const QPointF origin = QPointF(covered.topLeft()) / ratio;
    const auto drawLayer = [&](QPixmap& layer, double dim) {
        // Redrawn in place while the size holds: a scan's previews come several times a second.
        if (layer.size() != pixels)
            layer = QPixmap(pixels);
        layer.setDevicePixelRatio(ratio);
        // Clears the earlier drawing when the pixmap is reused; a new pixmap starts with undefined
        // contents.
        layer.fill(Qt::transparent);
        QPainter cache(&layer);
        cache.setRenderHint(QPainter::Antialiasing);
        // Lets drawFrame go on using widget coordinates although the layer begins at the square's
        // corner.
        cache.translate(-origin);
        drawFrame(cache, t, true, dim);
    };
    // The ratio can change when the window moves to another screen, and the origin when the view
    // grows wider at the same height; neither has to go through a setter. Dropping the dimmed
    // layer along with the full one keeps the two from showing different charts.
    if (!m_restValid || m_restFull.size() != pixels || m_restFull.devicePixelRatio() != ratio
        || m_restOrigin != origin) {
        m_restOrigin = origin;
        drawLayer(m_restFull, 1.0);
        m_restDimmed = QPixmap();
        m_restValid = true;
    }
    // Runs from 0 to 1 over the fade: 0.08 s after a change it is 0.5. A value of 1 means the
    // current highlight applies in full.
    const double mix = (m_reduceMotion || m_highlightStart < 0) ? 1.0
                                                                 : std::min((t - m_highlightStart) / HighlightFade, 1.0);
    noteChartDrawn();
    // The plain layer is enough when nothing is highlighted and no earlier highlight is still
    // fading out.
    if (!m_highlighted && (mix >= 1 || !m_previousHighlight)) {
        painter.drawPixmap(origin, m_restFull);
        return;
    }
    // The dimmed layer is drawn once a highlight needs it: a map that is only looked at
    // (a scan's previews, one after another) never pays for it.
    if (m_restDimmed.isNull())
        drawLayer(m_restDimmed, DimmedStrength);
    // Each segment's strength runs from what the last highlight gave it to what this one
    // gives (full, or dimmed); the full layer shows through over the dimmed one by as much.
    const SunburstGeometry g = geometry();
    // Segments of equal strength share one path, so each strength takes one clip and one copy,
    // however many segments have it.
    std::map<int, QPainterPath> lit; // by opacity in hundredths
    std::vector<QPainterPath> outlined;
    for (const auto& segment : m_segments) {
        const SunburstArc arc = targetArc(segment);
        if (arc.alpha <= 0.01 || arc.start >= arc.end)
            continue;
        const bool related = relatesToPath(segment, m_highlighted);
        const double now = (!m_highlighted || related) ? 1 : 0;
        const double before = (!m_previousHighlight || relatesToPath(segment, m_previousHighlight)) ? 1 : 0;
        // A segment losing its light has before = 1 and now = 0; at a mix of 0.25 it gets 75.
        // Rounding to whole hundredths keeps the number of groups small and makes the value usable
        // as a key.
        const int opacity = int(std::lround((before + mix * (now - before)) * 100));
        const QPainterPath path = sunburstArcPath(g, arc);
        // At 0 the dimmed layer alone is already right.
        if (opacity > 0)
            lit[opacity].addPath(path);
        if (related)
            outlined.push_back(path);
    }
    painter.drawPixmap(origin, m_restDimmed);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto& [opacity, area] : lit) {
        painter.save();
        painter.setClipPath(area);
        painter.setOpacity(opacity / 100.0);
        painter.drawPixmap(origin, m_restFull);
        painter.restore();
    }
    // Outlines are drawn last so that no neighbouring segment covers them, and they fade in with
    // the new highlight.
    QColor accent = Palette::accent().resolve(this);
    accent.setAlphaF(float(mix));
    for (const QPainterPath& path : outlined)
        painter.strokePath(path, QPen(accent, 2));
}

// Paints a whole chart, either live at time t or, with atRest, at its target position for a cached
// layer. A restingDim replaces the strength a highlight would give. Departing segments go first,
// so the arriving ones cover them.
void SunburstView::drawFrame(QPainter& painter, double t, bool atRest, std::optional<double> restingDim)
{
    const SunburstGeometry g = geometry();
    const auto branchList = branches();
    const double mix = (m_reduceMotion || atRest || m_highlightStart < 0)
        ? 1.0
        : std::min((t - m_highlightStart) / HighlightFade, 1.0);
    // Tells drawSegment whether labels and selection marks may appear.
    const bool settled = atRest || m_motion.kind == SunburstMotionKind::none || m_motion.progress(t) >= 1;
    painter.save();
    QPainterPath disc;
    disc.addEllipse(g.centre, g.outerRadius, g.outerRadius);
    // Keeps segments inside the rings during a motion. The clip is lifted before the capacity ring
    // is drawn, because that ring lies outside the disc.
    painter.setClipPath(disc);
    const double e = sunburstEase(m_motion.progress(t));
    if (1 - e > 0 && !atRest) {
        for (const auto& l : m_leaving) {
            QColor color = l.color;
            // Departing segments fade as the others arrive: halfway through the easing, an opaque
            // one is at 0.45.
            color.setAlphaF(float((1 - e) * l.color.alphaF() * 0.9));
            painter.fillPath(sunburstArcPath(g, l.arc), color);
        }
    }
    for (const auto& segment : m_segments) {
        const SunburstArc arc = atRest ? targetArc(segment) : m_motion.arc(segment, t);
        if (arc.alpha <= 0.01 || arc.start >= arc.end)
            continue;
        drawSegment(painter, g, segment, arc, mix, settled, branchList, restingDim);
    }
    painter.restore();
    drawCapacityRing(painter, g);
    drawCentre(painter, g);
}

// Paints one segment in layers: fill, hatching, highlight outline, then selection mark and label.
// Later steps must stay on top of earlier ones to remain readable.
void SunburstView::drawSegment(QPainter& painter, const SunburstGeometry& g, const LensSunburstSegment& segment,
    const SunburstArc& arc, double mix, bool settled, const std::vector<std::string>& branchList,
    std::optional<double> restingDim)
{
    // For a cached layer nothing counts as related, which keeps the outline out of the pixmap;
    // paintResting adds it on top.
    const bool related = !restingDim && relatesToPath(segment, m_highlighted);
    const double nowFactor = (!m_highlighted || related) ? 1 : DimmedStrength;
    const double beforeFactor
        = (!m_previousHighlight || relatesToPath(segment, m_previousHighlight)) ? 1 : DimmedStrength;
    // In a live frame the strength moves between the two highlights' values: from 1 to 0.58, a mix
    // of 0.5 gives 0.79.
    double dim = restingDim ? *restingDim : beforeFactor + mix * (nowFactor - beforeFactor);
    const bool missing = segment.path && m_isMissing && m_isMissing(*segment.path);
    QColor color = segmentColor(segment, branchList);
    if (segment.kind == LensSunburstSegment::Kind::smallerItems)
        dim *= 0.5;
    const QPainterPath path = sunburstArcPath(g, arc);
    // The factors multiply, so a missing item at full strength is drawn at 0.25, and a dimmed one
    // fainter still.
    color.setAlphaF(float(arc.alpha * dim * (missing ? 0.25 : 1.0)));
    painter.fillPath(path, color);
    if (missing) {
        QColor hatch = palette().color(QPalette::PlaceholderText);
        hatch.setAlphaF(0.35f);
        sunburstHatch(painter, path, size(), 7, true, hatch);
    }
    if (segment.kind == LensSunburstSegment::Kind::unaccounted)
        sunburstHatch(painter, path, size(), 12, false, Palette::fair().withOpacity(0.13).resolve(this));
    if (related) {
        QColor accent = Palette::accent().resolve(this);
        accent.setAlphaF(float(mix));
        painter.strokePath(path, QPen(accent, 2));
    }
    // Text and marks wait for the end of a motion, except in a morph, where they travel with their
    // segments.
    if (settled || m_motion.kind == SunburstMotionKind::morph) {
        if (segment.path && m_selected.count(*segment.path)) {
            const double r = g.holeRadius + g.ringWidth * (arc.inner + arc.outer) / 2;
            // The mark sits 12 points along the arc from its start, or in the middle if the arc is
            // shorter than 24. At a radius of 100 that is 0.12 radians, while a span of 0.1 puts
            // it at 0.05.
            const double theta = arc.start + std::min(12 / r, (arc.end - arc.start) / 2);
            const QPointF at = g.centre + QPointF(std::cos(theta), std::sin(theta)) * r;
            const QRectF box(at.x() - 7, at.y() - 7, 14, 14);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawEllipse(box);
            Symbols::draw(painter, "checkmark.circle.fill", box, 14, Palette::accent().resolve(this));
        }
        drawLabel(painter, g, segment, arc);
    }
}

// Writes a segment's title along the middle of its ring, or nothing when there is too little room.
// Cheap size checks come before the text is fetched and measured, as this runs for each visible
// segment.
void SunburstView::drawLabel(QPainter& painter, const SunburstGeometry& g, const LensSunburstSegment& segment,
    const SunburstArc& arc)
{
    const double rIn = g.radiusOfUnit(arc.inner);
    const double rOut = g.radiusOfUnit(arc.outer);
    const double fontSize = 10.5 * m_textScale;
    // The ring must be thicker than the type plus 9 points of air: at a text scale of 1, more than
    // 19.5.
    if (fontSize + 9 * m_textScale >= rOut - rIn)
        return;
    const double rMid = (rIn + rOut) / 2;
    // A selected segment gives up more length so that its text keeps clear of the mark drawn at
    // its start.
    const double reserve = (segment.path && m_selected.count(*segment.path)) ? 44 : 20;
    const double available = rMid * (arc.end - arc.start) - reserve * m_textScale;
    // At a mid radius of 100 and scale 1, a span of 0.8 leaves 60 and is labelled; a span of 0.7
    // leaves 50 and is not.
    if (52 * m_textScale > available)
        return;
    const QString title = storageShownPath(sunburstTitle(segment, m_snapshot.get()));
    const QFont font = kitFont(fontSize, QFont::Medium);
    const QFontMetricsF metrics(font);
    QString text = title;
    if (metrics.horizontalAdvance(title) > available) {
        // Only a name reads when cut; a count ("1200 smaller items") or a phrase
        // that does not fit is left out.
        if (segment.kind != LensSunburstSegment::Kind::item || !segment.path)
            return;
        // The longest middle-cut form of at least 8 characters that fits, by halving.
        int lo = 8;
        // The whole title is known not to fit, so the search stops one short of it. A title of 8
        // characters or fewer gives hi below lo, and no label is drawn.
        int hi = graphemeCount(title) - 1;
        std::optional<QString> best;
        while (lo <= hi) {
            // With 20 characters the first try is 13; if it fits, the next is 16, otherwise 10.
            // This relies on longer cuts being wider. A cut that yields no text counts as one that
            // does not fit.
            const int k = (lo + hi) / 2;
            auto candidate = middleTruncated(title, k);
            if (candidate && metrics.horizontalAdvance(*candidate) <= available) {
                best = candidate;
                lo = k + 1;
            } else {
                hi = k - 1;
            }
        }
        if (!best)
            return;
        text = *best;
    }
    drawTextOnArc(painter, g, text, font, rMid, (arc.start + arc.end) / 2);
}

// Bends one line of text around the circle of radius r, centred on theta0. The text is first laid
// out straight, so shaping and fallback fonts are settled before each glyph is placed by itself.
void SunburstView::drawTextOnArc(
    QPainter& painter, const SunburstGeometry& g, const QString& text, const QFont& font, double r, double theta0)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return;
    }
    // Wide enough that the text does not wrap; its real width is read afterwards.
    line.setLineWidth(1e6);
    layout.endLayout();
    const double width = line.naturalTextWidth();
    const double ascent = line.ascent();
    const double descent = line.descent();
    // In the lower half, where y grows downwards and the sine is positive, the text runs against
    // the angle so that it is not upside down. At the top (-90 degrees) dir is 1 and at the bottom
    // (90 degrees) it is -1; both give a rotation of 0.
    const double dir = std::sin(theta0) > 0 ? -1 : 1;
    painter.save();
    painter.setPen(palette().color(QPalette::WindowText));
    // A line can hold several runs, for instance when some characters come from a fallback font,
    // and glyph indexes mean something only with their own run's font.
    for (const QGlyphRun& run : line.glyphRuns()) {
        const auto indexes = run.glyphIndexes();
        const auto positions = run.positions();
        const QRawFont rawFont = run.rawFont();
        const auto advances = rawFont.advancesForGlyphIndexes(indexes);
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            const double x = positions[i].x();
            const double a = advances[i].x();
            // The distance from the text's middle to the glyph's middle, divided by the radius, is
            // the angle to move by.
            const double theta = theta0 + dir * (x + a / 2 - width / 2) / r;
            painter.save();
            painter.translate(g.centre + QPointF(std::cos(theta), std::sin(theta)) * r);
            painter.rotate((theta + dir * SunburstViewPi / 2) * 180 / SunburstViewPi);
            QGlyphRun one;
            one.setRawFont(rawFont);
            one.setGlyphIndexes({ indexes[i] });
            one.setPositions({ QPointF(0, 0) });
            // The origin is now the glyph's middle on the circle. Half the advance to the left
            // centres it, and the baseline shift centres its height: an ascent of 10 and a descent
            // of 3 put the baseline 3.5 below the circle.
            painter.drawGlyphRun(QPointF(-a / 2, (ascent - descent) / 2), one);
            painter.restore();
        }
    }
    painter.restore();
}

// Draws the arcs of used, free and other space around the chart. The pen is 6 wide at 10 points
// beyond the rings, so it covers 7 to 13; the scan ring turns at the same radius, above it.
void SunburstView::drawCapacityRing(QPainter& painter, const SunburstGeometry& g)
{
    if (!m_snapshot)
        return;
    const double r = g.outerRadius + 10;
    const QRectF box(g.centre.x() - r, g.centre.y() - r, 2 * r, 2 * r);
    for (const auto& arc : capacityArcs(*m_snapshot, m_root)) {
        QColor color;
        switch (arc.kind) {
        case LensCapacityArc::Kind::used: color = Palette::tertiaryText().resolve(this); break;
        case LensCapacityArc::Kind::otherVolumes: color = QColor(175, 82, 222); break;
        case LensCapacityArc::Kind::free: color = QColor(48, 176, 199); break;
        }
        QPen pen(color, 6);
        // Flat ends stop exactly at their angle, so neighbouring arcs do not run into each other.
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const double startDeg = -arc.start * 180 / SunburstViewPi;
        const double spanDeg = -(arc.end - arc.start) * 180 / SunburstViewPi;
        // drawArc counts in sixteenths of a degree, positive counter-clockwise: a quarter turn
        // clockwise on screen is -90 degrees, passed as -1440.
        painter.drawArc(box, int(std::lround(startDeg * 16)), int(std::lround(spanDeg * 16)));
    }
}

// Fills the hole with title, size and hint. It covers the middle after the rings are drawn and
// reads the root, basis and scanning state, so a change to any of these has to invalidate the
// cache.
void SunburstView::drawCentre(QPainter& painter, const SunburstGeometry& g)
{
    const double radius = g.holeRadius;
    const double t = m_textScale;
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(Palette::raisedBackground().resolve(this));
    painter.drawEllipse(g.centre, radius - 5, radius - 5);
    QString hint;
    if (m_scanning)
        hint = QStringLiteral("Scanning\u2026");
    else if (m_snapshot && m_root == m_snapshot->root)
        hint = m_locationsHint ? QStringLiteral("\u2191 Disks & folders") : QString();
    else
        hint = QStringLiteral("\u2191 Go up");
    // The system's own figure is used only at the scan's root and for allocated sizes. It brings
    // an extra caption, so the other lines move apart: the title goes from 30 to 39 above the
    // centre, the hint from 25 to 34 below.
    const bool reported = m_snapshot && m_root == m_snapshot->root && m_basis == LensSizeBasis::allocated
        && m_snapshot->diskUsage;
    std::string sizeText;
    if (reported) {
        sizeText = bytesText(double(m_snapshot->diskUsage->reportedUse()), true);
    } else if (const SpaceLensNode* node = m_snapshot ? m_snapshot->node(m_root) : nullptr) {
        const uint64_t bytes = m_basis == LensSizeBasis::allocated ? node->allocatedBytes : node->bytes;
        // An incomplete folder has been counted only in part, so its sum is shown as a lower
        // bound.
        sizeText = (node->has(SpaceLensNode::Complete) ? "" : "\u2265 ") + bytesText(double(bytes), true);
    } else {
        sizeText = bytesText(0, true);
    }
    const QColor label = palette().color(QPalette::WindowText);
    const QColor secondary = Palette::secondaryText().resolve(this);
    const auto line = [&](const QString& text, double points, QFont::Weight weight, const QColor& color, double inset,
                          double y, double height, bool figure = false, bool hintLine = false) {
        QFont font = kitFont(points, weight);
        const QRectF box(g.centre.x() - radius + inset, y, 2 * (radius - inset), height);
        // A figure cut in the middle reads as another figure: it gets a smaller type instead.
        if (figure)
            for (double size = points; size > 9 && QFontMetricsF(font).horizontalAdvance(text) > box.width(); size -= 1)
                font = kitFont(size - 1, weight);
        // Only a name is shortened; a hint cut in the middle says nothing, so one that
        // does not fit the hole is left out.
        if (hintLine && QFontMetricsF(font).horizontalAdvance(text) > box.width())
            return;
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop,
            QFontMetricsF(font).elidedText(text, Qt::ElideMiddle, box.width()));
    };
    const double cy = g.centre.y();
    line(storageShownPath(m_rootTitle), 12 * t, QFont::DemiBold, label, 12, cy - (reported ? 39 : 30) * t, 24 * t);
    line(QString::fromStdString(sizeText), 18 * t, QFont::DemiBold, label, 10, cy - (reported ? 14 : 5) * t, 26 * t, true);
    if (reported)
        line(QStringLiteral("Reported use"), 9 * t, QFont::Normal, secondary, 10, cy + 14 * t, 16 * t, false, true);
    line(hint, 10 * t, QFont::Normal, secondary, 10, cy + (reported ? 34 : 25) * t, 20 * t, false, true);
}

// Compares by id instead of by pointer, because setLayout replaces the segments. The hover
// callback runs when the id changes, with null for no segment, and not for moves within one
// segment.
void SunburstView::updatePointer(QPointF point)
{
    const SunburstGeometry g = geometry();
    const LensSunburstSegment* s = g.segmentAt(point, m_segments);
    const std::optional<std::string> id = s ? std::optional<std::string>(s->id) : std::nullopt;
    if (id != m_pointerID) {
        m_pointerID = id;
        if (hover)
            hover(s);
    }
    setCursor((s || g.hitsCenter(point)) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SunburstView::mouseMoveEvent(QMouseEvent* event)
{
    updatePointer(event->position());
    if ((event->buttons() & Qt::LeftButton) && m_pressed && m_pressed->path && dragOut) {
        // A refused drag keeps the press: its release still opens the segment.
        if (QLineF(m_pressPoint, event->position()).length() > 4 && (!mayDrag || mayDrag(*m_pressed->path))) {
            // Copied first, because the path belongs to the press that the next line discards. The
            // press must be gone before the drag starts, or a later release could open the segment
            // as well.
            const std::string path = *m_pressed->path;
            m_pressed.reset();
            dragOut(path);
            // The pointer left with the drag: whatever it was over is no longer hovered.
            m_pointerID.reset();
            if (hover)
                hover(nullptr);
            setCursor(Qt::ArrowCursor);
        }
    }
}

void SunburstView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const SunburstGeometry g = geometry();
    const LensSunburstSegment* s = g.segmentAt(event->position(), m_segments);
    const bool menu = event->button() == Qt::RightButton
        || (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier));
    if (menu) {
        if (s && contextMenu)
            contextMenu(*s, event->globalPosition().toPoint());
        m_pressed.reset();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // The segment is stored as a copy, since a new layout can replace m_segments before the button
    // is released.
    m_pressed = s ? std::optional<LensSunburstSegment>(*s) : std::nullopt;
    // The centre counts only when no segment was hit, so a release has one possible meaning.
    m_pressedCentre = !s && g.hitsCenter(event->position());
    m_pressPoint = event->position();
}

// Completes a click if the button comes up on what it went down on. Ids are compared and the
// segment from the present layout is passed on, so a click still works when a preview arrived in
// between.
void SunburstView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const SunburstGeometry g = geometry();
    if (m_pressed) {
        const LensSunburstSegment* s = g.segmentAt(event->position(), m_segments);
        if (s && s->id == m_pressed->id && activate)
            activate(*s);
    } else if (m_pressedCentre && g.hitsCenter(event->position()) && goUp) {
        goUp();
    }
    m_pressed.reset();
    m_pressedCentre = false;
}

// Reports the end of hovering only if a segment was hovered, so the callback gets no needless
// null.
void SunburstView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (m_pointerID) {
        m_pointerID.reset();
        if (hover)
            hover(nullptr);
    }
}

// Picks pinch gestures out of the general event stream. The start of a gesture clears the sum
// here, which is why pinch is told that it does not begin; other gesture types go on to the base
// class.
bool SunburstView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            m_pinch = 0;
            return true;
        case Qt::ZoomNativeGesture:
            pinch(gesture->value(), false, gesture->position());
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

// Adds up the small steps of one gesture and acts when the sum passes a quarter. Three steps of
// 0.1 reach 0.3 and open the folder under the fingers; the sum then becomes -10, and further small
// steps stay below -5, where neither branch applies.
void SunburstView::pinch(double magnification, bool begins, QPointF at)
{
    if (begins)
        m_pinch = 0;
    m_pinch += magnification;
    // Once a pinch has opened a folder or gone up, the sum is pushed far out of both
    // ranges so the same gesture does nothing more.
    if (m_pinch > 0.25 && m_pinch < 5.0) {
        m_pinch = -10;
        const LensSunburstSegment* s = geometry().segmentAt(at, m_segments);
        // Only a plain folder is opened. Over anything else the gesture is still used up, since
        // the sum was moved before the check.
        const SpaceLensNode* node = s && s->path && m_snapshot ? m_snapshot->node(*s->path) : nullptr;
        if (node && node->isDirectory() && !node->has(SpaceLensNode::Package)
            && !node->has(SpaceLensNode::InspectionOnly) && activate)
            activate(*s);
    } else if (m_pinch < -0.25 && m_pinch > -5.0) {
        m_pinch = 10;
        if (goUp)
            goUp();
    }
}

// The owner's handler decides. A key it does not take is ignored so that Qt offers it to the
// parent widget.
void SunburstView::keyPressEvent(QKeyEvent* event)
{
    if (key && key(event))
        return;
    event->ignore();
}

} // namespace tarnel
