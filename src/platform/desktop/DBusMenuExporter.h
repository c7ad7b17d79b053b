#pragma once

#include "platform/desktop/DBusMenuTypes.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;

namespace tarnel {

// Serves a QMenu's actions as a com.canonical.dbusmenu object, so a status-area
// host can draw the menu itself. Items are the menu's visible actions in order
// (ids from 1, the root is 0); a change of the menu's actions sends
// LayoutUpdated, and a click from the host triggers the action. The bus sets
// its call context on the registered object, this one, not on the adaptor.
class DBusMenuExporter : public QObject, public QDBusContext {
    Q_OBJECT

public:
    DBusMenuExporter(QDBusConnection bus, QString path, QMenu* menu, QObject* parent = nullptr);
    ~DBusMenuExporter() override;

    bool isExported() const { return m_exported; }
    QString path() const { return m_path; }

    // The bus calls, also used by tests.
    uint layout(int parentId, int depth, const QStringList& propertyNames, DBusMenuLayoutItem& root) const;
    DBusMenuItemPropertiesList groupProperties(const QList<int>& ids, const QStringList& propertyNames) const;
    QVariant property(int id, const QString& name) const;
    // False for an unknown id.
    bool event(int id, const QString& eventId);
    uint revision() const { return m_revision; }

    // One item's properties, as the protocol names them.
    static QVariantMap itemProperties(const QAction* action);

signals:
    void layoutUpdated(uint revision, int parent);
    // The host is about to draw the menu.
    void aboutToShow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QAction*> items() const;
    QAction* itemAt(int id) const;

    QDBusConnection m_bus;
    QString m_path;
    QPointer<QMenu> m_menu;
    uint m_revision = 1;
    bool m_exported = false;
};

} // namespace tarnel
