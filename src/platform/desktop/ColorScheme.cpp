/*
 * Maps the portal's numeric color-scheme to a Scheme, keeps the last one and emits changed() only
 * when the mapped value differs, so a repeated or equivalent setting stays silent.
 */
#include "platform/desktop/ColorScheme.h"

#include "platform/desktop/PortalSetting.h"

namespace tarnel {

ColorScheme::ColorScheme(QDBusConnection bus, QObject* parent)
    : QObject(parent)
{
    auto* setting = new PortalSetting(bus, QString::fromLatin1(Namespace), QString::fromLatin1(Key), this);
    connect(setting, &PortalSetting::changed, this, [this](const QVariant& value) {
        // 1 prefers dark, 2 prefers light, 0 (and anything else) states no preference.
        bool ok = false;
        const uint number = value.toUInt(&ok);
        const Scheme scheme = !ok ? Scheme::noPreference : number == 1 ? Scheme::dark : number == 2 ? Scheme::light : Scheme::noPreference;
        if (scheme == m_scheme)
            return;
        m_scheme = scheme;
        emit changed();
    });
}

ColorScheme& ColorScheme::shared()
{
    // Never deleted, so its destructor can't run during static teardown, after the application
    // object is gone.
    static ColorScheme* reader = new ColorScheme(QDBusConnection::sessionBus());
    return *reader;
}

} // namespace tarnel
