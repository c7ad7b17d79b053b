#include "ui/kit/HoverAfterScroll.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace tarnel {

namespace {

bool repeating = false;

class HoverAfterScrollFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A wheel event travels up from the widget under the pointer to the one that scrolls:
        // one repeat, after it has scrolled, serves them all.
        if (event->type() != QEvent::Wheel || !watched->isWidgetType() || m_pending)
            return false;
        m_pending = true;
        QPointer<QWidget> window = static_cast<QWidget*>(watched)->window();
        QMetaObject::invokeMethod(
            this,
            [this, window] {
                m_pending = false;
                repeatPointer(window);
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    static void repeatPointer(QWidget* window)
    {
        QWindow* handle = window ? window->windowHandle() : nullptr;
        // While a button is held the pressed widget keeps the pointer: nothing enters or leaves.
        if (!handle || !handle->isExposed() || QGuiApplication::mouseButtons() != Qt::NoButton)
            return;
        const QPoint global = QCursor::pos(handle->screen());
        const QPointF local = handle->mapFromGlobal(QPointF(global));
        if (!QRectF(QPointF(), QSizeF(handle->size())).contains(local))
            return;
        // A move sent to the window goes the way of a real one: Qt finds the widget under the
        // point and sends the leave and enter events.
        QMouseEvent move(QEvent::MouseMove, local, local, QPointF(global), Qt::NoButton, Qt::NoButton,
            QGuiApplication::keyboardModifiers());
        repeating = true;
        QCoreApplication::sendEvent(handle, &move);
        repeating = false;
    }

    bool m_pending = false;
};

} // namespace

void followHoverAfterScroll(QApplication& app) { app.installEventFilter(new HoverAfterScrollFilter(&app)); }

bool isRepeatedPointerMove() { return repeating; }

} // namespace tarnel
