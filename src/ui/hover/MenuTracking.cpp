/*
 * Follows the application's show, hide and destroy events to keep the set of open menus and
 * dialogs. The filter returns false throughout, so it only observes.
 */
#include "ui/hover/MenuTracking.h"

#include <QApplication>
#include <QEvent>
#include <QDialog>
#include <QMenu>

namespace tarnel {

MenuTracking& MenuTracking::shared()
{
    static MenuTracking* instance = new MenuTracking;
    return *instance;
}

// The filter is installed only here, so the application object must exist before the first
// shared() call.
MenuTracking::MenuTracking()
{
    if (qApp)
        qApp->installEventFilter(this);
}

bool MenuTracking::eventFilter(QObject* watched, QEvent* event)
{
    auto type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::Destroy)
        return false;
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow())
        return false;
    if (type == QEvent::Destroy) {
        update(watched, false);
        return false;
    }
    // A dialog asks about what the list shows (a stop's confirmation): it holds like a menu.
    if (qobject_cast<QMenu*>(widget) || qobject_cast<QDialog*>(widget))
        update(widget, type == QEvent::Show);
    return false;
}

void MenuTracking::update(const QObject* menu, bool shown)
{
    bool was = isOpen();
    if (shown)
        m_open.insert(menu);
    else
        m_open.erase(menu);
    // Only a change between empty and non-empty is told: a submenu opening over its menu emits
    // nothing.
    if (was != isOpen())
        emit isOpenChanged(isOpen());
}

} // namespace tarnel
