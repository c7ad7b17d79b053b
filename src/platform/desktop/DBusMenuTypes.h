#pragma once

#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QVariantMap>

namespace tarnel {

// The records of the com.canonical.dbusmenu interface, as they go over the bus.

// (ia{sv}av): one item with its properties and, nested as variants, its children.
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

// (ia{sv}): one item's properties.
struct DBusMenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemPropertiesList = QList<DBusMenuItemProperties>;

// (isvu): one event of EventGroup.
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

// a(iiay): icon pixmaps, each ARGB32 in network byte order.
struct DBusImage {
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using DBusImageList = QList<DBusImage>;

// (sa(iiay)ss): a status item's tool tip.
struct DBusToolTip {
    QString iconName;
    DBusImageList images;
    QString title;
    QString text;
};

// Makes the records above known to Qt's D-Bus type system; safe to call again.
void registerDesktopDBusTypes();

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusImage& image);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusImage& image);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusToolTip& toolTip);

} // namespace tarnel

Q_DECLARE_METATYPE(tarnel::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(tarnel::DBusMenuItemProperties)
Q_DECLARE_METATYPE(tarnel::DBusMenuItemPropertiesList)
Q_DECLARE_METATYPE(tarnel::DBusMenuEvent)
Q_DECLARE_METATYPE(tarnel::DBusMenuEventList)
Q_DECLARE_METATYPE(tarnel::DBusImage)
Q_DECLARE_METATYPE(tarnel::DBusImageList)
Q_DECLARE_METATYPE(tarnel::DBusToolTip)
