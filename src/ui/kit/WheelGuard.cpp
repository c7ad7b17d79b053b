#include "ui/kit/WheelGuard.h"

#include "ui/kit/HoverAfterScroll.h"

#include <QEvent>
#include <QObject>
#include <QWheelEvent>
#include <QWidget>

namespace tarnel {

namespace {

// One per control, owned by it.
class WheelGuardFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* control = qobject_cast<QWidget*>(watched);
        if (!control)
            return false;
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::HoverMove:
        case QEvent::HoverEnter:
            // A scroll that slid the control under a resting pointer does not point at it.
            if (!isRepeatedPointerMove())
                m_pointed = true;
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
        case QEvent::Hide:
            m_pointed = false;
            break;
        case QEvent::Wheel: {
            const auto* wheel = static_cast<QWheelEvent*>(event);
            const bool pointed = m_pointed
                && control->visibleRegion().contains(wheel->position().toPoint());
            if (control->hasFocus() || pointed)
                return false;
            // Ignored and filtered: the application hands the event on to the parent.
            event->ignore();
            return true;
        }
        default:
            break;
        }
        return false;
    }

private:
    bool m_pointed = false;
};

} // namespace

void guardWheel(QWidget* control)
{
    control->setAttribute(Qt::WA_Hover);
    control->installEventFilter(new WheelGuardFilter(control));
}

} // namespace tarnel
