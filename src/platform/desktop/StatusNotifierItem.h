#pragma once

#include "platform/desktop/DBusMenuTypes.h"

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QPoint>

class QDBusServiceWatcher;
class QMenu;

namespace tarnel {

class DBusMenuExporter;

// The program's item in the desktop's status area, served over the session bus
// as an org.kde.StatusNotifierItem with a com.canonical.dbusmenu menu. It
// registers with the StatusNotifierWatcher and again whenever the watcher's
// owner changes (a restarted panel forgets its items). Clicks from the host
// come back as signals with the screen point the host gives.
class StatusNotifierItem : public QObject {
    Q_OBJECT

public:
    static constexpr const char* WatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* ItemPath = "/StatusNotifierItem";
    static constexpr const char* MenuPath = "/MenuBar";

    // Exports the item and its menu and registers when a watcher runs.
    StatusNotifierItem(QDBusConnection bus, QString id, QMenu* menu, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Whether a watcher owns its name on the bus now.
    static bool watcherPresent(const QDBusConnection& bus);

    bool isExported() const { return m_exported; }
    // The watcher accepted the item (and has not gone away since).
    bool isRegistered() const { return m_registered; }
    QString serviceName() const { return m_serviceName; }

    void setTitle(const QString& title);
    void setIcon(const QImage& icon);
    // The same icon at several sizes (1× and 2×); the host picks the one that fits.
    void setIcons(const QList<QImage>& icons);
    void setLabel(const QString& label, const QString& guide);
    // Whether the status area draws the label beside the icon (the default).
    // Where it does not, a new label is not announced, as nothing visible
    // changed; the property still holds the figures for whoever reads it.
    void setLabelDrawn(bool drawn);
    void setToolTip(const QString& title, const QString& text);

    // What the bus reads.
    QString title() const { return m_title; }
    DBusImageList iconPixmap() const { return m_icon; }
    DBusToolTip toolTip() const;
    QString label() const { return m_label; }
    QString labelGuide() const { return m_labelGuide; }

    // An image in the form the protocol carries: ARGB32, network byte order.
    static DBusImage dbusImage(const QImage& image);

signals:
    void activated(QPoint point);
    void contextMenuRequested(QPoint point);
    // The host is about to draw the menu it read over the bus.
    void menuAboutToShow();
    void registeredChanged(bool registered);
    // Towards the bus.
    void newTitle();
    void newIcon();
    void newToolTip();
    void newLabel(const QString& label, const QString& guide);

private:
    void registerWithWatcher();
    void setRegistered(bool registered);

    QDBusConnection m_bus;
    QString m_id;
    QString m_serviceName;
    QString m_title;
    DBusImageList m_icon;
    QList<QImage> m_iconImages;
    QString m_toolTipTitle;
    QString m_toolTipText;
    QString m_label;
    QString m_labelGuide;
    bool m_labelDrawn = true;
    bool m_exported = false;
    bool m_registered = false;
    QDBusServiceWatcher* m_watcher = nullptr;
    DBusMenuExporter* m_menu = nullptr;
};

} // namespace tarnel
