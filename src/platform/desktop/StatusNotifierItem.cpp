/*
 * Puts the program's icon, label, tool tip and menu in the status area over D-Bus.
 * StatusNotifierItem holds the state, and its setters emit a signal only when something changed;
 * the adaptor passes those signals to the bus, answers property reads from the item and turns the
 * host's calls into the item's signals. The constructor exports the object and its name before it
 * registers with the watcher, because a host may read the item as soon as it hears of it.
 */
#include "platform/desktop/StatusNotifierItem.h"

#include "platform/desktop/DBusMenuExporter.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QtEndian>

#include <unistd.h>

namespace tarnel {

namespace {

constexpr const char* WatcherPath = "/StatusNotifierWatcher";
constexpr const char* WatcherInterface = "org.kde.StatusNotifierWatcher";

// The item's face on the bus. Title, icon, label and tool tip are read from the item on each
// request, so there is no second copy to keep in step.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ empty)
    Q_PROPERTY(QString IconName READ empty)
    Q_PROPERTY(tarnel::DBusImageList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(tarnel::DBusImageList OverlayIconPixmap READ noImages)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(tarnel::DBusImageList AttentionIconPixmap READ noImages)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(tarnel::DBusToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)
    Q_PROPERTY(uint XAyatanaOrderingIndex READ orderingIndex)

public:
    StatusNotifierItemAdaptor(StatusNotifierItem* item, QString id)
        : QDBusAbstractAdaptor(item)
        , m_item(item)
        , m_id(std::move(id))
    {
        // The item's signals start with a small letter and the bus ones with a capital, so
        // relaying by equal name would not link them; the pairs are connected by hand.
        setAutoRelaySignals(false);
        connect(item, &StatusNotifierItem::newTitle, this, &StatusNotifierItemAdaptor::NewTitle);
        connect(item, &StatusNotifierItem::newIcon, this, &StatusNotifierItemAdaptor::NewIcon);
        connect(item, &StatusNotifierItem::newToolTip, this, &StatusNotifierItemAdaptor::NewToolTip);
        connect(item, &StatusNotifierItem::newLabel, this, &StatusNotifierItemAdaptor::XAyatanaNewLabel);
    }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return m_id; }
    QString title() const { return m_item->title(); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    // Shared by the properties that name an icon or a path: the icon travels only as pixels,
    // through IconPixmap.
    QString empty() const { return {}; }
    DBusImageList iconPixmap() const { return m_item->iconPixmap(); }
    DBusImageList noImages() const { return {}; }
    DBusToolTip toolTip() const { return m_item->toolTip(); }
    // False: a left click activates (the panel); the menu is for the right click.
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(StatusNotifierItem::MenuPath); }
    QString label() const { return m_item->label(); }
    QString labelGuide() const { return m_item->labelGuide(); }
    uint orderingIndex() const { return 0; }

public slots:
    void Activate(int x, int y) { emit m_item->activated(QPoint(x, y)); }
    void SecondaryActivate(int, int) { }
    void ContextMenu(int x, int y) { emit m_item->contextMenuRequested(QPoint(x, y)); }
    void Scroll(int, const QString&) { }

signals:
    // Most of these carry no value: a host that hears one reads the property again. The label
    // signal brings its new text along.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);
    void XAyatanaNewLabel(const QString& label, const QString& guide);

private:
    // Also the adaptor's parent, so it outlives this pointer's use.
    StatusNotifierItem* m_item;
    QString m_id;
};

} // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QString id, QMenu* menu, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_id(std::move(id))
{
    // Qt D-Bus must know the image and tool tip types before properties of those types can be
    // sent.
    registerDesktopDBusTypes();
    // Without a bus the item only holds its values: the setters still work, and isExported() stays
    // false.
    if (!m_bus.isConnected())
        return;
    // Made before registerObject, which exports the adaptors it finds on the item.
    new StatusNotifierItemAdaptor(this, m_id);
    m_menu = new DBusMenuExporter(m_bus, MenuPath, menu, this);
    connect(m_menu, &DBusMenuExporter::aboutToShow, this, &StatusNotifierItem::menuAboutToShow);
    // The name hosts expect of an item: one per process and item.
    m_serviceName = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(::getpid());
    // The object comes before the name, so whoever sees the name finds the object answering.
    // Process 4321 asks for org.kde.StatusNotifierItem-4321-1.
    m_exported = m_bus.registerObject(ItemPath, this) && m_bus.registerService(m_serviceName);
    if (!m_exported)
        return;
    m_watcher = new QDBusServiceWatcher(WatcherService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString&, const QString&, const QString& newOwner) {
            // Reset first, even when one owner directly replaces another: listeners see false,
            // then true once the new watcher has accepted the item. An empty new owner means the
            // watcher left, and there is nobody to register with.
            setRegistered(false);
            if (!newOwner.isEmpty())
                registerWithWatcher();
        });
    // The service watcher reports only changes of owner, so one that already runs needs this first
    // call.
    registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem()
{
    // The name is given up before the object, the reverse of the constructor, so the name never
    // stands without its object.
    if (m_exported) {
        m_bus.unregisterService(m_serviceName);
        m_bus.unregisterObject(ItemPath);
    }
}

bool StatusNotifierItem::watcherPresent(const QDBusConnection& bus)
{
    // This asks the bus and waits for the reply; a failed call yields false.
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(WatcherService).value();
}

void StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(WatcherService, WatcherPath, WatcherInterface,
        QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    // Sent without blocking. With no watcher on the bus the call ends in an error, which leaves
    // the item unregistered until an owner appears.
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        setRegistered(!finished->isError());
    });
}

void StatusNotifierItem::setRegistered(bool registered)
{
    if (m_registered == registered)
        return;
    m_registered = registered;
    emit registeredChanged(registered);
}

void StatusNotifierItem::setTitle(const QString& title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit newTitle();
}

void StatusNotifierItem::setIcon(const QImage& icon)
{
    // A null image becomes an empty list, which clears the icon.
    setIcons(icon.isNull() ? QList<QImage>() : QList<QImage> { icon });
}

void StatusNotifierItem::setIcons(const QList<QImage>& icons)
{
    // Each change makes the status area read the images again: none when
    // only the label or the tool tip changed.
    if (icons == m_iconImages)
        return;
    // The images are kept as given, null ones included, so that the same list compares equal next
    // time; m_icon holds only the converted, non-null ones.
    m_iconImages = icons;
    m_icon.clear();
    for (const QImage& icon : icons)
        if (!icon.isNull())
            m_icon.append(dbusImage(icon));
    emit newIcon();
}

void StatusNotifierItem::setLabel(const QString& label, const QString& guide)
{
    if (m_label == label && m_labelGuide == guide)
        return;
    m_label = label;
    m_labelGuide = guide;
    if (m_labelDrawn)
        emit newLabel(label, guide);
}

void StatusNotifierItem::setLabelDrawn(bool drawn)
{
    if (m_labelDrawn == drawn)
        return;
    m_labelDrawn = drawn;
    // Changes made while the label was not drawn went unannounced, so the current one is sent now.
    if (drawn)
        emit newLabel(m_label, m_labelGuide);
}

void StatusNotifierItem::setToolTip(const QString& title, const QString& text)
{
    if (m_toolTipTitle == title && m_toolTipText == text)
        return;
    m_toolTipTitle = title;
    m_toolTipText = text;
    emit newToolTip();
}

DBusToolTip StatusNotifierItem::toolTip() const
{
    // Only title and text are filled; the first two members stay empty.
    return { {}, {}, m_toolTipTitle, m_toolTipText };
}

DBusImage StatusNotifierItem::dbusImage(const QImage& image)
{
    // The conversion also undoes premultiplied alpha and gives every pixel 32 bits, which the loop
    // below relies on.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    DBusImage result;
    result.width = argb.width();
    result.height = argb.height();
    // Widened before multiplying, so the product is not computed in int. A 22 by 22 image takes 22
    // * 22 * 4 = 1936 bytes.
    result.argb.resize(static_cast<qsizetype>(argb.width()) * argb.height() * 4);
    auto* out = reinterpret_cast<quint32*>(result.argb.data());
    for (int y = 0; y < argb.height(); ++y) {
        // Each pixel is one integer, alpha in the top byte. 0xFFFF8000 must go out as the bytes FF
        // FF 80 00, so a little-endian machine swaps them and a big-endian one copies them
        // unchanged.
        const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            *out++ = qToBigEndian(line[x]);
    }
    return result;
}

} // namespace tarnel

#include "StatusNotifierItem.moc"
