/*
 * Keeps a flag as a dynamic property on a widget and finds it by walking up the parents, so a
 * whole tree shares one setting and the nearest widget that carries it decides.
 */
#include "ui/kit/SnapshotRendering.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

namespace tarnel {

namespace {

constexpr const char* PropertyName = "tarnelSnapshotRendering";

} // namespace

bool snapshotRendering(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        QVariant flag = w->property(PropertyName);
        if (flag.isValid())
            return flag.toBool();
    }
    return false;
}

QEvent::Type snapshotRenderingChangeEvent()
{
    // Registered once, on the first call, so that senders and receivers compare the same number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void setSnapshotRendering(QWidget* root, bool rendering)
{
    if (!root)
        return;
    // Set before the events go out, since a receiver may ask for the flag while it handles one.
    root->setProperty(PropertyName, rendering);
    QEvent notice(snapshotRenderingChangeEvent());
    QCoreApplication::sendEvent(root, &notice);
    for (QWidget* child : root->findChildren<QWidget*>()) {
        QEvent childNotice(snapshotRenderingChangeEvent());
        QCoreApplication::sendEvent(child, &childNotice);
    }
}

} // namespace tarnel
