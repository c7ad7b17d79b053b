#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QPoint>

#include <optional>

class QSystemTrayIcon;

namespace tarnel {

class ActivationCoalescer;
class StatusItemMenu;
class StatusNotifierItem;

// The program's presence in the desktop's status area: our own
// StatusNotifierItem where a watcher runs, else Qt's tray icon where the
// desktop has a tray, else nothing (the main window stands in).
class StatusItem : public QObject {
    Q_OBJECT

public:
    enum class Kind { notifierItem, trayIcon, none };

    StatusItem(QDBusConnection bus, StatusItemMenu* menu, QObject* parent = nullptr);
    ~StatusItem() override;

    Kind kind() const { return m_kind; }
    bool isRegistered() const;
    // Where the item was last clicked (screen coordinates), if it ever was.
    std::optional<QPoint> lastClickPoint() const { return m_lastPoint; }

    void setIcon(const QImage& icon);
    // One icon at several sizes, smallest first.
    void setIcons(const QList<QImage>& icons);
    void setLabel(const QString& label, const QString& guide);
    // Whether the status area draws the label (see StatusNotifierItem::setLabelDrawn).
    void setLabelDrawn(bool drawn);
    void setToolTip(const QString& title, const QString& text);

signals:
    // A click on the item, at a point on the screen; clicks within one frame
    // are coalesced (see ActivationCoalescer).
    void activated(QPoint point);
    // The right-click menu is about to show, drawn by us or by the host.
    void menuAboutToShow();
    void registeredChanged(bool registered);

private:
    void remember(QPoint point);

    Kind m_kind = Kind::none;
    StatusItemMenu* m_menu;
    ActivationCoalescer* m_activations;
    StatusNotifierItem* m_item = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    std::optional<QPoint> m_lastPoint;
};

} // namespace tarnel
