/*
 * Keeps a local copy of one portal setting in step with the desktop. The constructor subscribes to
 * the change signal and sends one asynchronous read. Both the answer and later signals end in
 * apply(), which unwraps the value, drops repeats and emits changed.
 */
#include "platform/desktop/PortalSetting.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tarnel {

namespace {
constexpr const char* PortalService = "org.freedesktop.portal.Desktop";
constexpr const char* PortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* SettingsInterface = "org.freedesktop.portal.Settings";
}

PortalSetting::PortalSetting(QDBusConnection bus, QString group, QString key, QObject* parent)
    : QObject(parent)
    , m_group(std::move(group))
    , m_key(std::move(key))
{
    if (!bus.isConnected())
        return;
    // The change signal reaches the slot only once the variant type is known by name.
    qRegisterMetaType<QDBusVariant>();
    // Subscribing before the read goes out leaves no gap in which a change could slip by unseen.
    bus.connect(QString::fromLatin1(PortalService), QString::fromLatin1(PortalPath), QString::fromLatin1(SettingsInterface),
        QStringLiteral("SettingChanged"), this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(QString::fromLatin1(PortalService), QString::fromLatin1(PortalPath),
        QString::fromLatin1(SettingsInterface), QStringLiteral("Read"));
    read << m_group << m_key;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *call;
        // On an error or after the 5000 ms timeout m_value stays as it was, and a later change
        // signal can still fill it.
        if (!reply.isError())
            apply(reply.value().variant());
    });
}

void PortalSetting::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    // The portal sends this signal for other settings too, so both names must match.
    if (group == m_group && key == m_key)
        apply(value.variant());
}

void PortalSetting::apply(const QVariant& received)
{
    // The portal's Read wraps the value in one more variant.
    QVariant value = received;
    // A read answer holding variant(variant(true)) arrives here as variant(true) and takes one
    // pass; a change signal arrives as plain true and takes none.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (value == m_value)
        return;
    // Stored before the signal, so a slot that calls value() sees the new one.
    m_value = value;
    emit changed(m_value);
}

} // namespace tarnel
