#include "platform/desktop/ReduceMotion.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tarnel {

namespace {
constexpr const char* PortalService = "org.freedesktop.portal.Desktop";
constexpr const char* PortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* SettingsInterface = "org.freedesktop.portal.Settings";
}

ReduceMotion::ReduceMotion(QDBusConnection bus, QObject* parent)
    : QObject(parent)
{
    if (!bus.isConnected())
        return;
    // The change signal reaches the slot only once the variant type is known by name.
    qRegisterMetaType<QDBusVariant>();
    bus.connect(QString::fromLatin1(PortalService), QString::fromLatin1(PortalPath), QString::fromLatin1(SettingsInterface),
        QStringLiteral("SettingChanged"), this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(QString::fromLatin1(PortalService), QString::fromLatin1(PortalPath),
        QString::fromLatin1(SettingsInterface), QStringLiteral("Read"));
    read << QString::fromLatin1(Namespace) << QString::fromLatin1(Key);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *call;
        if (!reply.isError())
            apply(reply.value().variant());
    });
}

ReduceMotion& ReduceMotion::shared()
{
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

void ReduceMotion::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group == QLatin1String(Namespace) && key == QLatin1String(Key))
        apply(value.variant());
}

void ReduceMotion::apply(const QVariant& enableAnimations)
{
    // The portal's Read wraps the value in one more variant.
    QVariant value = enableAnimations;
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (value.typeId() == QMetaType::Bool)
        setReduceMotion(!value.toBool());
}

} // namespace tarnel
