#include "ui/kit/FocusRing.h"

#include "ui/kit/Palette.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace tarnel {

namespace {

constexpr const char* OwnFocusProperty = "tarnelDrawsOwnFocus";
constexpr double RingWidth = 2.5;
constexpr int Outset = 3; // the ring stands this far outside the control

class RingWidget : public QWidget {
public:
    explicit RingWidget(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("focusRing"));
    }

    void setRing(const QRect& ring, const QRegion& clip)
    {
        const QRegion local = clip.translated(-ring.topLeft());
        if (ring == geometry() && local == m_clip)
            return; // nothing moved: no events that would place it again
        m_clip = local;
        setGeometry(ring);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRegion(m_clip);
        QColor color = Palette::accent().resolve(parentWidget());
        color.setAlphaF(0.85);
        QPen pen(color, RingWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QRectF box = QRectF(rect()).adjusted(RingWidth / 2, RingWidth / 2, -RingWidth / 2, -RingWidth / 2);
        const double radius = std::min(7.0, std::min(box.width(), box.height()) / 2);
        painter.drawRoundedRect(box, radius, radius);
    }

private:
    QRegion m_clip;
};

class FocusRings : public QObject {
public:
    explicit FocusRings(QApplication& app)
        : QObject(&app)
    {
        app.installEventFilter(this);
    }

    QWidget* ring() const { return m_ring && m_ring->isVisible() ? m_ring.data() : nullptr; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt also gives focus "by Tab" when the focused control goes away: only focus the
        // user moved with the keyboard gets a ring.
        if (event->type() == QEvent::KeyPress)
            m_keyboard = true;
        else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin)
            m_keyboard = false;
        if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
            // The keyboard moved here (Tab, Shift+Tab, a shortcut); a window coming back to
            // the front gives back the ring it had.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            auto* widget = static_cast<QWidget*>(watched);
            if (m_keyboard
                && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason))
                follow(widget);
            else if (widget == m_target && (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason))
                place();
            else
                follow(nullptr);
            return false;
        }
        if (watched == m_target && event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                follow(nullptr);
            else
                hide();
            return false;
        }
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::LayoutRequest:
            // The control or what holds it moved or scrolled. After the move is done: the
            // widget's new place is known then.
            if (m_target && !m_placing && isWatched(watched)) {
                m_placing = true;
                QMetaObject::invokeMethod(this, [this] { m_placing = false; place(); }, Qt::QueuedConnection);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void follow(QWidget* now)
    {
        m_watched.clear();
        m_target = nullptr;
        if (!now || drawsOwnFocus(now) || now->focusPolicy() == Qt::NoFocus) {
            hide();
            return;
        }
        m_target = now;
        for (QWidget* widget = now; widget; widget = widget->parentWidget()) {
            m_watched.emplace_back(widget);
            if (widget->isWindow())
                break;
        }
        place();
    }

    bool isWatched(const QObject* object) const
    {
        return std::any_of(m_watched.begin(), m_watched.end(), [&](const QPointer<QWidget>& w) { return w == object; });
    }

    static bool drawsOwnFocus(const QWidget* widget)
    {
        // A line edit in a scroll area's viewport and the like count as the control around them.
        for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget())
            if (w->property(OwnFocusProperty).toBool())
                return true;
        return false;
    }

    void hide()
    {
        if (m_ring)
            m_ring->hide();
    }

    void place()
    {
        QWidget* target = m_target;
        if (!target || !target->isVisible() || !target->hasFocus()) {
            hide();
            return;
        }
        QWidget* window = target->window();
        if (!m_ring || m_ring->parentWidget() != window) {
            delete m_ring;
            m_ring = new RingWidget(window);
        }
        // What of the control shows, in the window's coordinates: its own visible part
        // (a row half scrolled out of its list shows half a ring).
        const QRegion visible = target->visibleRegion();
        if (visible.isEmpty()) {
            hide();
            return;
        }
        const QPoint origin = target->mapTo(window, QPoint());
        const QRect shown = visible.boundingRect().translated(origin);
        const QRect ring = QRect(origin, target->size()).adjusted(-Outset, -Outset, Outset, Outset);
        // The ring may stand outside the control, but not past what clips the control.
        QRect clip = shown.adjusted(-Outset, -Outset, Outset, Outset);
        for (QWidget* w = target->parentWidget(); w && w != window; w = w->parentWidget())
            if (qobject_cast<QAbstractScrollArea*>(w) || w->inherits("QScrollArea"))
                clip &= QRect(w->mapTo(window, QPoint()), w->size());
        m_ring->setRing(ring, QRegion(clip));
        if (!m_ring->isVisible())
            m_ring->show();
        if (window->children().last() != m_ring)
            m_ring->raise();
    }

    QPointer<QWidget> m_target;
    QPointer<RingWidget> m_ring;
    std::vector<QPointer<QWidget>> m_watched;
    bool m_placing = false;
    bool m_keyboard = false; // the last press was a key's
};

QPointer<FocusRings> rings;

} // namespace

void showFocusRings(QApplication& app)
{
    if (!rings)
        rings = new FocusRings(app);
}

void setDrawsOwnFocus(QWidget* widget)
{
    widget->setProperty(OwnFocusProperty, true);
}

QWidget* shownFocusRing()
{
    return rings ? rings->ring() : nullptr;
}

} // namespace tarnel
