/*
 * Turns the portal's animation setting into its opposite, a wish for less motion, and reports it
 * when it changes.
 */
#include "platform/desktop/ReduceMotion.h"

#include "platform/desktop/PortalSetting.h"

namespace tarnel {

ReduceMotion::ReduceMotion(QDBusConnection bus, QObject* parent)
    : QObject(parent)
{
    auto* setting = new PortalSetting(bus, QString::fromLatin1(Namespace), QString::fromLatin1(Key), this);
    connect(setting, &PortalSetting::changed, this, [this](const QVariant& enableAnimations) {
        // An invalid value or another type is ignored, so the last state stands; false here gives
        // reduceMotion true.
        if (enableAnimations.typeId() == QMetaType::Bool)
            setReduceMotion(!enableAnimations.toBool());
    });
}

ReduceMotion& ReduceMotion::shared()
{
    // Never deleted, so no destructor touches the bus while the program's statics are torn down.
    static ReduceMotion* reader = new ReduceMotion(QDBusConnection::sessionBus());
    return *reader;
}

void ReduceMotion::setReduceMotion(bool value)
{
    if (value == m_reduceMotion)
        return;
    m_reduceMotion = value;
    emit changed(value);
}

} // namespace tarnel
