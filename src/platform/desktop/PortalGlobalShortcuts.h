#pragma once

#include "platform/HotKeyCombo.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <map>
#include <optional>

namespace tarnel {

// System-wide shortcuts in a Wayland session, through the desktop portal's
// GlobalShortcuts interface: a session is created, the shortcuts are bound to
// it (the desktop may ask the user, and decides the final keys), and presses
// come back as the portal's Activated signal. Every bind starts a new session,
// so the desktop always holds exactly the last set.
class PortalGlobalShortcuts : public QObject {
    Q_OBJECT

public:
    static constexpr const char* Service = "org.freedesktop.portal.Desktop";
    static constexpr const char* Path = "/org/freedesktop/portal/desktop";
    static constexpr const char* Interface = "org.freedesktop.portal.GlobalShortcuts";

    explicit PortalGlobalShortcuts(QDBusConnection bus, QObject* parent = nullptr);
    ~PortalGlobalShortcuts() override;

    // Whether the session's portal offers global shortcuts at all.
    bool isAvailable() const { return m_available; }

    struct Shortcut {
        QString description;
        HotKeyCombo combo;
    };
    // Binds the shortcuts (by id), dropping the ones bound before; bound()
    // reports which the desktop granted. An empty map only drops.
    void bind(const std::map<int, Shortcut>& shortcuts);

signals:
    // The ids the desktop bound; `refused` is true when it bound none of them
    // (the user declined, or the portal failed).
    void bound(QList<int> ids, bool refused);
    void pressed(int id);

private slots:
    void sessionCreated(uint response, const QVariantMap& results);
    void shortcutsBound(uint response, const QVariantMap& results);
    void activated(const QDBusObjectPath& session, const QString& shortcutId, qulonglong timestamp,
        const QVariantMap& options);

private:
    QString requestPath(const QString& token) const;
    QString nextToken();
    bool callWithResponse(const QString& method, const QList<QVariant>& arguments, const QString& token,
        const char* slot);
    void closeSession();
    void finishRequest();

    QDBusConnection m_bus;
    bool m_available = false;
    QString m_session;
    QString m_pendingRequest;
    std::map<int, Shortcut> m_wanted;
    int m_tokens = 0;
};

} // namespace tarnel
