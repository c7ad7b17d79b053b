/*
 * Puts the program in the status area through a back end chosen once, in the constructor: m_item
 * when a watcher is present and the export succeeds, otherwise m_tray when Qt reports a tray. At
 * most one of the two pointers stays set, and the setters test them, so with neither they do
 * nothing. A click from either back end is stored as the last point and then goes to the
 * coalescer, whose signal becomes activated.
 */
#include "shell/StatusItem.h"

#include "shell/ActivationCoalescer.h"

#include "shell/StatusItemMenu.h"
#include "platform/desktop/StatusNotifierItem.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace tarnel {

StatusItem::StatusItem(QDBusConnection bus, StatusItemMenu* menu, QObject* parent)
    : QObject(parent)
    , m_menu(menu)
    , m_activations(new ActivationCoalescer(this))
{
    connect(m_activations, &ActivationCoalescer::activated, this, &StatusItem::activated);
    if (StatusNotifierItem::watcherPresent(bus)) {
        m_item = new StatusNotifierItem(bus, QStringLiteral("tarnel"), menu->menu(), this);
        if (m_item->isExported()) {
            m_kind = Kind::notifierItem;
            m_item->setTitle(QStringLiteral("Tarnel"));
            connect(m_item, &StatusNotifierItem::activated, this, [this](QPoint point) {
                // Stored before coalescing, so lastClickPoint() is current when activated goes
                // out, and a click that is merged into another still updates it.
                remember(point);
                m_activations->add(point);
            });
            connect(m_item, &StatusNotifierItem::contextMenuRequested, this, [this](QPoint point) {
                m_menu->menu()->popup(point);
            });
            connect(m_item, &StatusNotifierItem::registeredChanged, this, &StatusItem::registeredChanged);
            connect(m_item, &StatusNotifierItem::menuAboutToShow, this, &StatusItem::menuAboutToShow);
            connect(menu->menu(), &QMenu::aboutToShow, this, &StatusItem::menuAboutToShow);
            return;
        }
        // An item that could not be exported is deleted at once and the pointer cleared, since the
        // other methods take a non-null m_item as the back end in use.
        delete m_item;
        m_item = nullptr;
    }
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_kind = Kind::trayIcon;
        m_tray = new QSystemTrayIcon(this);
        m_tray->setContextMenu(menu->menu());
        connect(menu->menu(), &QMenu::aboutToShow, this, &StatusItem::menuAboutToShow);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Only a plain click counts as an activation; the context menu was set above, and
            // double and middle clicks are ignored.
            if (reason != QSystemTrayIcon::Trigger)
                return;
            // A tray embedded over X11 knows its place; otherwise the pointer is the best guess.
            const QRect geometry = m_tray->geometry();
            const QPoint point = geometry.isValid() ? geometry.bottomLeft() : QCursor::pos();
            remember(point);
            m_activations->add(point);
        });
        // Shown with its first icon: a tray icon shown without one only earns a warning.
    }
}

StatusItem::~StatusItem() = default;

bool StatusItem::isRegistered() const
{
    if (m_item)
        return m_item->isRegistered();
    // Qt's tray icon has no registration to ask about, so its existence counts, even before the
    // first icon shows it.
    return m_tray != nullptr;
}

void StatusItem::remember(QPoint point)
{
    m_lastPoint = point;
}

void StatusItem::setIcon(const QImage& icon)
{
    if (m_item)
        m_item->setIcon(icon);
    if (m_tray) {
        m_tray->setIcon(QIcon(QPixmap::fromImage(icon)));
        m_tray->show();
    }
}

void StatusItem::setIcons(const QList<QImage>& icons)
{
    if (m_item) {
        m_item->setIcons(icons);
    } else if (m_tray && !icons.isEmpty()) {
        // One QIcon holds all the sizes and Qt picks among them; an empty list leaves the current
        // icon.
        QIcon icon;
        for (const QImage& image : icons)
            icon.addPixmap(QPixmap::fromImage(image));
        m_tray->setIcon(icon);
        m_tray->show();
    }
}

void StatusItem::setLabel(const QString& label, const QString& guide)
{
    if (m_item)
        m_item->setLabel(label, guide);
}

void StatusItem::setLabelDrawn(bool drawn)
{
    if (m_item)
        m_item->setLabelDrawn(drawn);
}

void StatusItem::setToolTip(const QString& title, const QString& text)
{
    if (m_item)
        m_item->setToolTip(title, text);
    if (m_tray)
        m_tray->setToolTip(text.isEmpty() ? title : title + QLatin1Char('\n') + text);
}

} // namespace tarnel
