#include "ui/mascot/TarnelSpriteLayer.h"

#include "base/Clock.h"
#include "platform/desktop/XRenderSteps.h"
#include "ui/kit/FadeFrames.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>

namespace tarnel {

namespace {

constexpr int SoonMilliseconds = 120;
// How many times the area the sprite needs the patch may cover before it is fitted again.
constexpr int64_t OversizedPatch = 3;

int64_t areaOf(const QRect& rect)
{
    return rect.isEmpty() ? 0 : int64_t(rect.width()) * rect.height();
}

// How long past its time a queued step still counts as the one showing: a blank or so.
constexpr double ShowingSlack = 0.02;

} // namespace

TarnelSpriteLayer::TarnelSpriteLayer(QWidget* stage, std::function<void(QPainter&)> paintSprite,
    std::function<std::optional<FlatFrame>(qreal)> flatFrame, std::function<double()> clock)
    : QWidget(stage)
    , m_paintSprite(std::move(paintSprite))
    , m_flatFrame(std::move(flatFrame))
    , m_clock(std::move(clock))
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        m_server = std::make_unique<XRenderSteps>();
    setObjectName(QStringLiteral("tarnelSpriteLayer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    m_soon.setSingleShot(true);
    m_soon.setInterval(SoonMilliseconds);
    connect(&m_soon, &QTimer::timeout, this, [this] {
        if (isVisible() && !m_seeThrough)
            takePicture();
    });
    QWidget::hide();
}

TarnelSpriteLayer::~TarnelSpriteLayer() = default;

void TarnelSpriteLayer::showSprite(
    const QRect& box, const QRect& drawn, const QRect& previous, const std::function<QRect()>& ahead)
{
    QWidget* stage = parentWidget();
    if (!stage)
        return;
    const bool moved = box != m_box;
    if (moved) {
        m_box = box;
        m_movedAt = std::max(m_movedAt, m_clock());
    }
    pruneAhead();
    if (!m_ahead.empty()) {
        // The server shows this step from what was queued.
        if (isVisible() && geometry().contains(box & stage->rect()))
            return;
        dropAhead();
    }
    // Near an edge the sprite is partly off the stage: only its part on the stage has to fit,
    // or every step would move the patch and take a new picture.
    if (!isVisible() || !geometry().contains(box & stage->rect())) {
        const QRect patch = (box | ahead()) & stage->rect();
        if (patch.isEmpty()) {
            hideSprite();
            return;
        }
        setGeometry(patch);
        pictureWithFades();
        if (!isVisible())
            QWidget::show();
        update();
        return;
    }
    if (m_seeThrough && moved) {
        // Walking again: steps repaint from a picture, not the cards' own paint code.
        fitTo(box | ahead());
        pictureWithFades();
        return;
    }
    const QRect step = m_wholeNext ? rect() : (drawn | previous).translated(-pos()) & rect();
    m_wholeNext = false;
    if (m_seeThrough) {
        // At rest a new frame shows over the cards, which paint themselves beneath it: it is
        // posted, to be painted with whatever else waits (the figures of the sample a frame is put
        // off to meet) in one pass and one flush, rather than in a pass and flush of its own now
        // and the cards' own after it.
        update(step);
        return;
    }
    // Painted now rather than posted: a posted repaint costs a step a second pass of the event
    // loop with a wake of its own. A repaint takes whatever else waits to be painted with it, in
    // one flush.
    if (!paintStep(step))
        repaint(step);
}

const TarnelSpriteLayer::Route& TarnelSpriteLayer::route()
{
    if (m_route && m_route->top && m_route->handle)
        return *m_route;
    dropRoute();
    ++m_routeLookups;
    Route found;
    auto watch = [this](QObject* object) {
        object->installEventFilter(this);
        m_routeWatched.emplace_back(object);
    };
    watch(this);
    found.top = window();
    // The part of the patch the window shows (inside every widget that holds the patch), and what
    // of it the widgets stacked above the patch, or above one of the widgets that hold it, cover.
    // Native widgets between the patch and the window have back buffers of their own.
    constexpr int Far = 1 << 24;
    QRect clip(-Far, -Far, 2 * Far, 2 * Far);
    QPoint offset;
    bool reached = false, native = false;
    const QWidget* child = this;
    for (QWidget* parent = parentWidget(); parent; child = parent, parent = parent->parentWidget()) {
        watch(parent);
        if (child->internalWinId())
            native = true;
        offset += child->pos(); // the patch's place in the parent
        clip = (clip.translated(offset) & parent->rect()).translated(-offset);
        const auto& siblings = parent->children();
        const qsizetype at = siblings.indexOf(const_cast<QWidget*>(child));
        for (qsizetype i = 0; i < siblings.size(); ++i) {
            if (!siblings[i]->isWidgetType() || siblings[i] == child || siblings[i] == m_clearAbove)
                continue;
            // Those beneath are watched too: one raised comes over the patch.
            auto* sibling = static_cast<QWidget*>(siblings[i]);
            watch(sibling);
            if (i > at && !sibling->isWindow() && !sibling->isHidden()) {
                const QRect cover = sibling->geometry().translated(-offset) & clip;
                if (!cover.isEmpty())
                    found.covered.push_back(cover);
            }
        }
        if (parent->isWindow()) {
            reached = true;
            break;
        }
    }
    if (reached && !native)
        found.clip = clip;
    if (found.top) {
        found.offset = mapTo(found.top, QPoint(0, 0));
        found.handle = found.top->windowHandle();
        found.store = found.top->backingStore();
    }
    if (found.handle) {
        watch(found.handle);
        found.drawable = found.store && found.handle->isExposed() && found.handle->surfaceType() == QSurface::RasterSurface;
        if (found.drawable && m_server)
            found.windowId = uint32_t(found.handle->winId());
    }
    m_route = std::move(found);
    return *m_route;
}

void TarnelSpriteLayer::dropRoute()
{
    m_route.reset();
    for (const auto& object : m_routeWatched)
        if (object && object != m_serverWindow)
            object->removeEventFilter(this);
    m_routeWatched.clear();
}

std::optional<QRect> TarnelSpriteLayer::shownPart(const QRect& area)
{
    // The part of `area` of the patch the window shows, provided no widget lies over it.
    const Route& way = route();
    if (!way.clip)
        return std::nullopt;
    for (const QRect& cover : way.covered)
        if (cover.intersects(area))
            return std::nullopt;
    return area & *way.clip;
}

bool TarnelSpriteLayer::paintStep(const QRect& area)
{
    return drawDirect(area, false);
}

bool TarnelSpriteLayer::drawDirect(const QRect& area, bool serverOnly)
{
    if (m_seeThrough || m_backdrop.isNull() || area.isEmpty())
        return false;
    const Route& way = route();
    if (!way.drawable || !way.handle)
        return false;
    QWindow* handle = way.handle;
    QBackingStore* store = way.store;
    const auto shown = shownPart(area);
    if (!shown)
        return false;
    if (shown->isEmpty())
        return true;
    const QPoint offset = way.offset;
    if (serverStep(*handle, way.windowId, *shown, offset)) {
        if (!serverOnly) {
            ++m_directSteps;
            m_lastDirectStep = *shown;
        }
        return true;
    }
    if (serverOnly)
        return false;
    const QRegion region(shown->translated(offset));
    store->beginPaint(region);
    if (QPaintDevice* device = store->paintDevice()) {
        QPainter painter(device);
        painter.translate(offset);
        paintPatch(painter, *shown, QRegion(*shown));
    }
    store->endPaint();
    store->flush(region, handle);
    ++m_directSteps;
    m_lastDirectStep = *shown;
    return true;
}

bool TarnelSpriteLayer::serverStep(QWindow& handle, uint32_t window, const QRect& shown, QPoint offset)
{
    // In whole device pixels only, where the server's pixels and the painter's meet exactly.
    const qreal ratio = m_backdrop.devicePixelRatio();
    const int scale = int(ratio);
    if (!m_server || !m_flatFrame || scale < 1 || qreal(scale) != ratio)
        return false;
    const auto frame = m_flatFrame(ratio);
    if (!frame)
        return false;
    const auto device = [scale](const QRect& rect) { return QRect(rect.topLeft() * scale, rect.size() * scale); };
    QPoint at;
    QRect clip;
    if (frame->image) {
        at = (frame->target.topLeft() - pos()) * scale;
        clip = device(rect());
        if (frame->floor)
            clip.setBottom(qRound((*frame->floor - pos().y()) * scale) - 1);
    }
    const QImage none;
    if (!m_server->step(window, offset * scale, device(shown), m_server->wantsBackdrop(window) ? m_backdrop.toImage() : none,
            frame->image ? *frame->image : none, frame->image ? frame->image->cacheKey() : 0, at, clip))
        return false;
    watchServerWindow(handle);
    return true;
}

void TarnelSpriteLayer::watchServerWindow(QWindow& handle)
{
    if (m_serverWindow != &handle) {
        if (m_serverWindow)
            m_serverWindow->removeEventFilter(this);
        m_serverWindow = &handle;
        handle.installEventFilter(this);
    }
}

bool TarnelSpriteLayer::canQueue()
{
    if (!m_server || m_seeThrough || m_backdrop.isNull() || !isVisible() || m_grabbing)
        return false;
    const qreal ratio = m_backdrop.devicePixelRatio();
    if (qreal(int(ratio)) != ratio || ratio < 1)
        return false;
    const Route& way = route();
    if (!way.drawable || !way.handle || !way.windowId)
        return false;
    const auto shown = shownPart(rect());
    return shown && *shown == rect() && m_server->canQueue(way.windowId);
}

bool TarnelSpriteLayer::holds(const QRect& box) const
{
    const QWidget* stage = parentWidget();
    return stage && isVisible() && geometry().contains(box & stage->rect());
}

bool TarnelSpriteLayer::sendAhead(const std::vector<Ahead>& steps)
{
    // Whole steps of the patch, in the server's pixels: as serverStep puts them together.
    const Route& way = route();
    const int scale = int(m_backdrop.devicePixelRatio());
    const auto device = [scale](const QRect& rect) { return QRect(rect.topLeft() * scale, rect.size() * scale); };
    const double toMonotonic = monotonicSeconds() - m_clock();
    std::vector<XRenderSteps::Ahead> queued;
    queued.reserve(steps.size());
    for (const Ahead& step : steps) {
        XRenderSteps::Ahead ahead;
        ahead.at = step.at + toMonotonic;
        if (!step.image.isNull()) {
            ahead.frame = step.image;
            ahead.frameKey = step.image.cacheKey();
            ahead.frameAt = (step.target.topLeft() - pos()) * scale;
            ahead.frameClip = device(rect());
            if (step.floor)
                ahead.frameClip.setBottom(qRound((*step.floor - pos().y()) * scale) - 1);
        }
        queued.push_back(std::move(ahead));
    }
    const QImage none;
    const int taken = m_server->queue(way.windowId, way.offset * scale, device(rect()),
        m_server->wantsBackdrop(way.windowId) ? m_backdrop.toImage() : none, queued);
    if (taken > 0 && way.handle)
        watchServerWindow(*way.handle);
    return taken == int(steps.size());
}

int TarnelSpriteLayer::queueAhead(const std::vector<Ahead>& steps)
{
    if (steps.empty() || !canQueue())
        return 0;
    pruneAhead();
    std::vector<Ahead> fresh;
    for (const Ahead& step : steps)
        if (m_ahead.empty() || step.at > m_ahead.back().at)
            fresh.push_back(step);
    if (fresh.empty())
        return 0;
    // All or none: steps the server did not take would leave a gap in the walk.
    if (!sendAhead(fresh)) {
        m_server->dropQueued();
        m_ahead.clear();
        m_wholeNext = true;
        return 0;
    }
    for (const Ahead& step : fresh) {
        // Each move is a move made at its time: the patch stays opaque while the sprite walks on.
        if (!m_ahead.empty() && step.box != m_ahead.back().box)
            m_movedAt = std::max(m_movedAt, step.at);
        m_ahead.push_back(step);
    }
    return int(fresh.size());
}

void TarnelSpriteLayer::pruneAhead()
{
    // Keep the one showing now; those before it have been replaced on screen.
    const double now = m_clock();
    std::size_t showing = 0;
    while (showing + 1 < m_ahead.size() && m_ahead[showing + 1].at <= now)
        ++showing;
    m_ahead.erase(m_ahead.begin(), m_ahead.begin() + qsizetype(showing));
    if (m_ahead.size() == 1 && m_ahead.front().at + ShowingSlack < now) {
        // All shown: the next step drawn here starts from the last of them.
        m_ahead.clear();
        m_wholeNext = true;
    }
}

const TarnelSpriteLayer::Ahead* TarnelSpriteLayer::aheadNow() const
{
    const double now = m_clock();
    const Ahead* showing = m_ahead.empty() ? nullptr : &m_ahead.front();
    for (const Ahead& step : m_ahead)
        if (step.at <= now)
            showing = &step;
    return showing;
}

void TarnelSpriteLayer::dropAhead()
{
    if (m_ahead.empty())
        return;
    if (m_server)
        m_server->dropQueued();
    m_ahead.clear();
    m_wholeNext = true;
}

std::optional<double> TarnelSpriteLayer::queuedUntil() const
{
    if (m_ahead.empty())
        return std::nullopt;
    return m_ahead.back().at;
}

bool TarnelSpriteLayer::eventFilter(QObject* watched, QEvent* event)
{
    // Qt shows an exposed part of the window from its own buffer, which holds the sprite where
    // it was last painted, not where the server has drawn it since.
    if (watched == m_serverWindow && event->type() == QEvent::Expose && isVisible())
        update();
    if (m_route) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::ZOrderChange:
        case QEvent::ParentChange:
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
        case QEvent::WinIdChange:
        case QEvent::Expose:
        case QEvent::PlatformSurface:
            dropRoute();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TarnelSpriteLayer::hideSprite()
{
    dropAhead();
    m_soon.stop();
    if (isVisible())
        QWidget::hide();
    m_backdrop = QPixmap();
    m_box = QRect();
}

void TarnelSpriteLayer::refreshBackdropSoon()
{
    if (isVisible() && !m_seeThrough && !m_soon.isActive())
        m_soon.start();
}

void TarnelSpriteLayer::fitTo(const QRect& need)
{
    QWidget* stage = parentWidget();
    if (!stage || need.isEmpty())
        return;
    const QRect patch = need & stage->rect();
    if (!patch.isEmpty() && patch.contains(m_box & stage->rect()) && areaOf(geometry()) > OversizedPatch * areaOf(patch))
        setGeometry(patch);
}

void TarnelSpriteLayer::refreshBackdrop(const QRect& need)
{
    m_need = need;
    if (m_seeThrough)
        return;
    if (isVisible() && m_clock() - m_movedAt >= RestSeconds) {
        becomeSeeThrough();
        return;
    }
    // The cards redraw a sample in calls they post when it arrives, which run only after the
    // stage has handed it on: a picture taken now would show them a sample behind. Posted now,
    // it is taken behind their redraws, in the same turn of the event loop.
    if (m_picturePosted)
        return;
    m_picturePosted = true;
    QMetaObject::invokeMethod(this, [this] {
        m_picturePosted = false;
        if (!isVisible() || m_seeThrough)
            return;
        const QRect before = geometry();
        fitTo(m_need);
        // A figure fading into the sample under the patch starts from its old text: the picture
        // still shown is as good until the fade's last frame, when one is taken of it all.
        if (geometry() == before && !m_backdrop.isNull() && fadingUnder())
            pictureWhenSettled();
        else
            pictureWithFades();
    }, Qt::QueuedConnection);
}

void TarnelSpriteLayer::becomeSeeThrough()
{
    m_soon.stop();
    const bool dropped = !m_ahead.empty();
    dropAhead();
    m_seeThrough = true;
    m_backdrop = QPixmap();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Once over the whole patch: what the picture showed may be older than the cards.
    update();
    if (dropped && m_aheadDropped)
        m_aheadDropped();
}

bool TarnelSpriteLayer::fadingUnder() const
{
    QWidget* top = window();
    if (!top || !isVisible())
        return false;
    const QRect patch(mapTo(top, QPoint(0, 0)), size());
    for (QObject* owner : FadeFrames::shared().fading()) {
        auto* figure = qobject_cast<QWidget*>(owner);
        if (figure && figure->window() == top && figure->isVisible()
            && QRect(figure->mapTo(top, QPoint(0, 0)), figure->size()).intersects(patch))
            return true;
    }
    return false;
}

void TarnelSpriteLayer::pictureWhenSettled()
{
    FadeFrames::shared().whenSettled(this, [this] {
        if (isVisible() && !m_seeThrough)
            takePicture();
    });
}

void TarnelSpriteLayer::pictureWithFades()
{
    takePicture();
    // Figures fading into a new sample under the patch: once more when they have settled, on
    // their last frame.
    if (fadingUnder())
        pictureWhenSettled();
}

void TarnelSpriteLayer::takePicture()
{
    QWidget* top = window();
    if (!top || !top->isVisible() || size().isEmpty())
        return;
    const qreal ratio = devicePixelRatioF();
    // The patch keeps its size while the sprite walks a lane, so the picture reuses its pixels:
    // a fresh one of a few hundred kilobytes is mapped, faulted in and unmapped each time.
    QPixmap picture = std::move(m_backdrop);
    m_backdrop = QPixmap();
    if (picture.size() != size() * ratio || picture.devicePixelRatio() != ratio) {
        picture = QPixmap(size() * ratio);
        picture.setDevicePixelRatio(ratio);
    }
    // Opaque, as the patch is: drawn onto the window's buffer it is copied, not blended.
    picture.fill(top->palette().color(QPalette::Window));
    // Rendered through the window so every background beneath comes along; while it is taken,
    // this patch neither paints nor hides what lies under it.
    m_grabbing = true;
    m_seeThrough = false;
    ++m_pictures;
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    top->render(&picture, QPoint(), QRegion(QRect(mapTo(top, QPoint(0, 0)), size())),
        QWidget::DrawWindowBackground | QWidget::DrawChildren);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    m_grabbing = false;
    m_backdrop = std::move(picture);
    if (m_server)
        m_server->changeBackdrop();
    pruneAhead();
    if (!m_ahead.empty()) {
        // The steps queued show the old picture: the same steps again, over them, with the new one.
        m_server->dropQueued();
        const bool held = std::all_of(m_ahead.begin(), m_ahead.end(), [this](const Ahead& step) { return holds(step.box); });
        if (isVisible() && held && sendAhead(m_ahead))
            return;
        m_ahead.clear();
        m_wholeNext = true;
        if (m_aheadDropped)
            m_aheadDropped();
        return;
    }
    // On an X display the new picture goes to the server, which shows it at once; elsewhere the
    // patch repaints with the rest of the window.
    if (!isVisible() || !drawDirect(rect(), true))
        update();
}

void TarnelSpriteLayer::paintEvent(QPaintEvent* event)
{
    if (m_grabbing)
        return;
    QPainter painter(this);
    paintPatch(painter, event->rect(), event->region());
}

void TarnelSpriteLayer::paintPatch(QPainter& painter, const QRect& area, const QRegion& clip)
{
    // The painter is in patch coordinates.
    if (!m_seeThrough && !m_backdrop.isNull())
        painter.drawPixmap(area, m_backdrop, QRectF(QPointF(area.topLeft()) * m_backdrop.devicePixelRatio(),
                                                 QSizeF(area.size()) * m_backdrop.devicePixelRatio()));
    painter.setClipRegion(clip);
    painter.translate(-pos());
    if (const Ahead* step = aheadNow()) {
        // Queued steps show the sprite where the plan has it now, ahead of the view's last step.
        if (step->image.isNull())
            return;
        if (step->floor)
            painter.setClipRect(QRectF(step->box.left(), step->box.top(), step->box.width(), *step->floor - step->box.top()),
                Qt::IntersectClip);
        painter.drawImage(QRectF(step->target), step->image);
        return;
    }
    m_paintSprite(painter);
}

} // namespace tarnel
