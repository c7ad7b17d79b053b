/*
 * Decides which name's card is shown, and when. A hover that passes several checks becomes the one
 * pending anchor; the tick opens it once the pointer has rested and closes the shown card after
 * the pointer has left both name and card. User input, seen through an application-wide event
 * filter, closes cards and starts a quiet time in which no hover begins. Listeners learn of
 * changes through shownIDChanged, and the loop runs only while something is pending or shown.
 */
#include "ui/hover/HoverDetailsCenter.h"

#include "base/Clock.h"
#include "ui/kit/LineText.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QRegion>

#include <atomic>
#include <cmath>

namespace tarnel {

namespace {

// Ids count up and are not reused, so a shown id cannot match an anchor created later.
std::atomic<uint64_t> nextAnchorID { 1 };

} // namespace

HoverAnchor::HoverAnchor()
    : id(nextAnchorID++)
{
}

// The part of the widget that holds text, in its own coordinates, so the empty space beside a
// short name opens no card.
QRect shownNameArea(const QWidget* name)
{
    if (const auto* line = qobject_cast<const LineText*>(name))
        return line->text().isEmpty() ? line->rect() : line->shownTextRect();
    const auto* label = qobject_cast<const QLabel*>(name);
    if (!label || label->text().isEmpty())
        return name->rect();
    // A label 200 wide with text 80 wide and no margin gives 84. That leaves 116 spare, so the
    // area starts at 116 when right-aligned, 58 when centred and 0 otherwise. Text wider than the
    // label is cut to the label's width.
    const int text = std::clamp(label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin() + 4, 1,
        std::max(1, name->width()));
    const int spare = name->width() - text;
    int left = 0;
    if (label->alignment() & Qt::AlignRight)
        left = spare;
    else if (label->alignment() & Qt::AlignHCenter)
        left = spare / 2;
    return { left, 0, text, name->height() };
}

// The center reaches clock, pointer and windows only through these functions, so they can be
// replaced. setTicking is not assigned here; when it is empty, updateLoop() drives the center's
// own timer.
HoverEnvironment HoverEnvironment::system()
{
    HoverEnvironment env;
    // A monotonic clock in seconds, so changes to the system time do not disturb the delays.
    env.now = [] { return static_cast<double>(monotonicNanos()) / 1e9; };
    // On Wayland the position is known only while the pointer is over one of our windows;
    // the names' enter and leave events tell the rest.
    env.pointer = [] { return QCursor::pos(); };
    env.applicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    // Qt knows only our own windows: a point over another program's window finds none of ours
    // unless ours lies under it, and then the application is not the active one either.
    env.windowAt = [](QPoint point) { return QApplication::topLevelAt(point); };
    return env;
}

HoverDetailsCenter& HoverDetailsCenter::shared()
{
    // Never deleted, so sources destroyed late in the program's exit can still call forget() on
    // it.
    static HoverDetailsCenter* instance = new HoverDetailsCenter;
    return *instance;
}

HoverDetailsCenter::HoverDetailsCenter(HoverEnvironment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment))
{
    m_loop.setInterval(static_cast<int>(TickInterval * 1000));
    m_loop.setTimerType(Qt::PreciseTimer);
    connect(&m_loop, &QTimer::timeout, this, &HoverDetailsCenter::tick);
}

HoverDetailsCenter::~HoverDetailsCenter()
{
    if (m_monitor && qApp)
        qApp->removeEventFilter(this);
}

// Installed at the first hover and only once. Until then no mouse move has been recorded, and
// hover() skips its recent-move check.
void HoverDetailsCenter::installMonitor()
{
    if (m_monitor || !qApp)
        return;
    qApp->installEventFilter(this);
    m_monitor = true;
}

void HoverDetailsCenter::hover(const HoverAnchorPtr& anchor)
{
    installMonitor();
    const double now = m_env.now();
    // The card is already open, so the hover only postpones its closing.
    if (m_shown == anchor) {
        m_lastInside = now;
        return;
    }
    // Restarting here would reset the rest time with every move event; tick() decides whether the
    // pointer has really moved.
    if (m_pending && m_pending->anchor == anchor)
        return;
    if (m_quietUntil > now)
        return;
    if (!m_env.applicationActive())
        return;
    // A row that slides under a still pointer (the list scrolled or re-sorted) starts nothing.
    if (m_lastMouseMove && now - *m_lastMouseMove > RecentMouseMove)
        return;
    if (!containsPointerOnName(anchor->nameView))
        return;
    m_pending = Pending { anchor, m_env.pointer(), now };
    updateLoop();
}

void HoverDetailsCenter::hoverEnded(const HoverAnchorPtr& anchor)
{
    if (m_pending && m_pending->anchor == anchor) {
        m_pending.reset();
        updateLoop();
    }
}

// For a name that is hidden or destroyed: unlike hoverEnded, this closes a shown card at once.
void HoverDetailsCenter::forget(const HoverAnchorPtr& anchor)
{
    if (m_pending && m_pending->anchor == anchor)
        m_pending.reset();
    if (m_shown && m_shown == anchor)
        close();
    else
        updateLoop();
}

bool HoverDetailsCenter::containsPointer(QWidget* view, double inset) const
{
    return view && containsPointerIn(view, view->rect(), inset);
}

bool HoverDetailsCenter::containsPointerOnName(QWidget* name) const
{
    return name && containsPointerIn(name, shownNameArea(name), 0);
}

bool HoverDetailsCenter::containsPointerIn(QWidget* view, QRect area, double inset) const
{
    QWidget* window = view->window();
    if (!window || !window->isVisible() || !view->isVisible())
        return false;
    // Only the part not clipped by parents counts, such as the visible half of a row at a list's
    // edge.
    QRect visible = view->visibleRegion().boundingRect() & area;
    if (visible.isEmpty())
        return false;
    QRectF screen(QPointF(view->mapToGlobal(visible.topLeft())), QSizeF(visible.size()));
    // A positive inset shrinks the area and a negative one widens it, as tick() does for the card.
    screen.adjust(inset, inset, -inset, -inset);
    const QPoint pointer = m_env.pointer();
    if (!screen.contains(QPointF(pointer)))
        return false;
    // Another of our windows lying on top hides the view from the pointer. This also means a
    // widened area counts only as far as the view's own window reaches.
    return m_env.windowAt(pointer) == window;
}

bool HoverDetailsCenter::isCardWindow(QWidget* window) const
{
    return window && m_shown && m_shown->cardView && m_shown->cardView->window() == window;
}

// Must follow every change to the pending or shown anchor. It starts or stops the ticking and
// holds the order for as long as either exists.
void HoverDetailsCenter::updateLoop()
{
    const bool active = m_pending.has_value() || m_shown != nullptr;
    setHoldsOrder(active);
    if (active == m_ticking)
        return;
    m_ticking = active;
    if (m_env.setTicking)
        m_env.setTicking(active);
    else if (active)
        m_loop.start();
    else
        m_loop.stop();
}

void HoverDetailsCenter::tick()
{
    const double now = m_env.now();
    // Losing the active state closes the card at once, without the usual delay.
    if (!m_env.applicationActive()) {
        m_pending.reset();
        if (m_shown)
            close();
        else
            updateLoop();
        return;
    }
    if (m_pending) {
        const QPoint point = m_env.pointer();
        if (!containsPointerOnName(m_pending->anchor->nameView)) {
            m_pending.reset();
        } else if (std::abs(point.x() - m_pending->restPoint.x()) > RestTolerance
            || std::abs(point.y() - m_pending->restPoint.y()) > RestTolerance) {
            // Movement is measured from where the rest began, so a slow drift adds up until it
            // passes the tolerance and the wait starts over.
            m_pending = Pending { m_pending->anchor, point, now };
        } else {
            // While a card is open, or just after one closed, the next name gets the shorter
            // delay.
            const double delay = (m_shown || now - m_lastClosed < QuickWindow) ? QuickOpenDelay : OpenDelay;
            if (now - m_pending->restStart >= delay) {
                // Copied first because the reset destroys the pending entry that holds it.
                HoverAnchorPtr anchor = m_pending->anchor;
                m_pending.reset();
                // Replaces a card already shown with a single signal: the old source closes its
                // window and the new one opens.
                show(anchor);
            }
        }
    }
    if (m_shown) {
        QWidget* name = m_shown->nameView;
        if (!name || !name->window()) {
            close();
            return;
        }
        if (containsPointerOnName(name) || containsPointer(m_shown->cardView, -CardMargin)) {
            // The delay counts from the last tick inside, so the pointer can cross the gap between
            // name and card.
            m_lastInside = now;
        } else if (now - m_lastInside > CloseDelay) {
            close();
            return;
        }
    }
    updateLoop();
}

void HoverDetailsCenter::show(const HoverAnchorPtr& anchor)
{
    m_shown = anchor;
    // Starts the closing delay afresh, so a time left from an earlier card cannot close this one
    // at once.
    m_lastInside = m_env.now();
    setShownID(anchor->id);
}

void HoverDetailsCenter::close()
{
    // Cleared before the signal, so listeners that call back find no card shown.
    m_shown.reset();
    m_lastClosed = m_env.now();
    setShownID(std::nullopt);
    updateLoop();
}

void HoverDetailsCenter::quiet()
{
    // The max keeps a short quiet time from cutting off a longer one already running.
    m_quietUntil = std::max(m_quietUntil, m_env.now() + QuietAfterAction);
    m_pending.reset();
    if (m_shown)
        close();
    else
        updateLoop();
}

// Leaves the loop alone, so a caller that drops a pending anchor here must then call updateLoop()
// or close(), unless a shown card keeps the loop running.
void HoverDetailsCenter::beQuietFor(double seconds)
{
    m_quietUntil = std::max(m_quietUntil, m_env.now() + seconds);
    m_pending.reset();
}

void HoverDetailsCenter::makeKey(QWidget* window)
{
    if (window && !window->isActiveWindow())
        window->activateWindow();
}

// Returns true only for Escape pressed in the card, which is then swallowed. All other input goes
// on to its widget.
bool HoverDetailsCenter::handleEvent(const HoverEvent& event)
{
    switch (event.type) {
    case HoverEvent::Type::mouseMoved:
        m_lastMouseMove = m_env.now();
        return false;
    case HoverEvent::Type::mouseDown:
        beQuietFor(QuietAfterInput);
        if (!m_shown) {
            updateLoop();
            return false;
        }
        if (isCardWindow(event.window)) {
            makeKey(event.window); // a click in the card keeps it, so its text can be copied
            updateLoop();
            return false;
        }
        if (event.window && m_shown->nameView && m_shown->nameView->window() == event.window)
            makeKey(event.window);
        close();
        return false;
    case HoverEvent::Type::keyDown: {
        beQuietFor(QuietAfterInput);
        if (!m_shown) {
            updateLoop();
            return false;
        }
        if (!isCardWindow(event.window)) {
            close();
            return false;
        }
        if (event.control)
            return false; // Ctrl+C copies from the card
        // close() resets m_shown, so the name is kept in a guarded pointer for activating its
        // window afterwards.
        QPointer<QWidget> name = m_shown->nameView;
        close();
        if (event.key == Qt::Key_Escape)
            return true;
        if (name)
            makeKey(name->window());
        return false;
    }
    case HoverEvent::Type::scroll:
        beQuietFor(QuietAfterScroll);
        if (!m_shown) {
            updateLoop();
            return false;
        }
        // Scrolling inside the card keeps it open; scrolling elsewhere may move the name away from
        // it, so the card closes.
        if (isCardWindow(event.window))
            updateLoop();
        else
            close();
        return false;
    }
    return false;
}

bool HoverDetailsCenter::eventFilter(QObject* watched, QEvent* event)
{
    std::optional<HoverEvent::Type> type;
    switch (event->type()) {
    case QEvent::MouseMove:
        type = HoverEvent::Type::mouseMoved;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        type = HoverEvent::Type::mouseDown;
        break;
    case QEvent::KeyPress:
        type = HoverEvent::Type::keyDown;
        break;
    case QEvent::Wheel:
        type = HoverEvent::Type::scroll;
        break;
    default:
        return false;
    }
    // Only the user's own input counts (a row moved under the pointer makes a synthetic move),
    // and an event that travels up to a parent widget is seen once.
    if (!event->spontaneous() || !watched->isWidgetType())
        return false;
    // The cast is valid because the four event types let through above are all input events.
    auto* input = static_cast<QInputEvent*>(event);
    // The address alone is not enough, since a later event may reuse it; the timestamp tells them
    // apart. The stored pointer is only compared, never followed.
    if (event == m_lastEvent && input->timestamp() == m_lastEventStamp)
        return false;
    m_lastEvent = event;
    m_lastEventStamp = input->timestamp();
    HoverEvent hoverEvent { *type, static_cast<QWidget*>(watched)->window() };
    if (*type == HoverEvent::Type::keyDown) {
        auto* key = static_cast<QKeyEvent*>(event);
        hoverEvent.key = key->key();
        hoverEvent.control = key->modifiers().testFlag(Qt::ControlModifier);
    }
    return handleEvent(hoverEvent);
}

void HoverDetailsCenter::setShownID(std::optional<uint64_t> id)
{
    // Sources open and close windows on this signal, so it is sent only for a real change.
    if (id == m_shownID)
        return;
    m_shownID = id;
    emit shownIDChanged();
}

void HoverDetailsCenter::setHoldsOrder(bool holds)
{
    if (holds == m_holdsOrder)
        return;
    m_holdsOrder = holds;
    emit holdsOrderChanged(holds);
}

} // namespace tarnel
