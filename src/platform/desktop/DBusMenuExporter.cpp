/*
 * Puts a QMenu on the bus in two layers: an adaptor that carries the protocol's method names and
 * signatures, and the exporter that answers from the live menu. No copy of the menu is kept; each
 * call reads the visible actions anew, and an item's id is its place among them. Changes reach the
 * exporter through an event filter, which raises the revision and announces it, so that the host
 * fetches the layout again. Clicks travel the other way, through Event or EventGroup to a deferred
 * trigger of the action.
 */
#include "platform/desktop/DBusMenuExporter.h"

#include <QAction>
#include <QDBusAbstractAdaptor>
#include <QDBusError>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QTimer>

namespace tarnel {

namespace {

// The interface as the bus sees it; every call goes to the exporter.
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    explicit DBusMenuAdaptor(DBusMenuExporter* exporter)
        : QDBusAbstractAdaptor(exporter)
        , m_exporter(exporter)
    {
        // Relaying matches signals by name, and layoutUpdated and LayoutUpdated differ in case, so
        // the one signal that is needed is connected by hand.
        setAutoRelaySignals(false);
        connect(exporter, &DBusMenuExporter::layoutUpdated, this, &DBusMenuAdaptor::LayoutUpdated);
    }

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public slots:
    // Qt sends the return value as the first output and the non-const reference as the second, so
    // the host gets the revision, then the layout.
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, tarnel::DBusMenuLayoutItem& layout)
    {
        return m_exporter->layout(parentId, recursionDepth, propertyNames, layout);
    }
    tarnel::DBusMenuItemPropertiesList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames)
    {
        return m_exporter->groupProperties(ids, propertyNames);
    }
    QDBusVariant GetProperty(int id, const QString& name)
    {
        const QVariant value = m_exporter->property(id, name);
        // An invalid variant can't be marshalled: the caller would get no reply at all.
        if (!value.isValid()) {
            // The error reply marks the call as answered, so the empty string returned below is
            // not sent. It only serves as a return value, also for direct calls without a bus
            // context.
            if (m_exporter->calledFromDBus())
                m_exporter->sendErrorReply(QDBusError::InvalidArgs,
                    QStringLiteral("No property %1 on menu item %2").arg(name).arg(id));
            return QDBusVariant(QString());
        }
        return QDBusVariant(value);
    }
    void Event(int id, const QString& eventId, const QDBusVariant&, uint) { m_exporter->event(id, eventId); }
    // Handles every event even when some ids are unknown, and returns those ids. The root, 0,
    // counts as known.
    QList<int> EventGroup(const tarnel::DBusMenuEventList& events)
    {
        QList<int> unknown;
        for (const DBusMenuEvent& event : events)
            if (!m_exporter->event(event.id, event.eventId))
                unknown.append(event.id);
        return unknown;
    }
    bool AboutToShow(int id)
    {
        if (id == 0)
            emit m_exporter->aboutToShow();
        // False tells the host that it need not fetch the layout again on account of this call;
        // changes are announced by LayoutUpdated.
        return false;
    }
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
    {
        idErrors.clear();
        if (ids.contains(0))
            emit m_exporter->aboutToShow();
        return {};
    }

signals:
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    DBusMenuExporter* m_exporter;
};

// "Ctrl+Q" as the protocol spells a shortcut: [["Control", "q"]].
QList<QStringList> shortcutOf(const QKeySequence& sequence)
{
    // One inner list per chord: "Ctrl+K, Ctrl+S" becomes [["Control", "k"], ["Control", "s"]].
    QList<QStringList> chords;
    for (int i = 0; i < sequence.count(); ++i) {
        const QKeyCombination combination = sequence[i];
        QStringList keys;
        const auto modifiers = combination.keyboardModifiers();
        if (modifiers & Qt::ControlModifier)
            keys << QStringLiteral("Control");
        if (modifiers & Qt::AltModifier)
            keys << QStringLiteral("Alt");
        if (modifiers & Qt::ShiftModifier)
            keys << QStringLiteral("Shift");
        if (modifiers & Qt::MetaModifier)
            keys << QStringLiteral("Super");
        QString key = QKeySequence(combination.key()).toString(QKeySequence::PortableText);
        if (key == QLatin1String(","))
            key = QStringLiteral("comma");
        // Single characters go out in lower case, so "Q" becomes "q", while longer names such as
        // "F5" keep their spelling.
        keys << (key.size() == 1 ? key.toLower() : key);
        chords << keys;
    }
    return chords;
}

} // namespace

DBusMenuExporter::DBusMenuExporter(QDBusConnection bus, QString path, QMenu* menu, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_path(std::move(path))
    , m_menu(menu)
{
    // The order matters: the record types must be known before they are marshalled, and the
    // adaptor must be a child of this object before registerObject, which looks for adaptors to
    // export. Only adaptors are exported by default, so the exporter's own methods stay off the
    // bus.
    registerDesktopDBusTypes();
    new DBusMenuAdaptor(this);
    if (m_menu)
        m_menu->installEventFilter(this);
    m_exported = m_bus.isConnected() && m_bus.registerObject(m_path, this);
}

DBusMenuExporter::~DBusMenuExporter()
{
    // Without the check, a failed registration would end in removing whatever other object of this
    // connection holds the path.
    if (m_exported)
        m_bus.unregisterObject(m_path);
}

QList<QAction*> DBusMenuExporter::items() const
{
    QList<QAction*> visible;
    if (!m_menu)
        return visible;
    for (QAction* action : m_menu->actions())
        if (action->isVisible())
            visible.append(action);
    return visible;
}

// Ids count visible actions only: with A, a hidden B and C, id 2 is C, and it becomes B once B is
// shown. Id 0, negative ids and ids past the end give null.
QAction* DBusMenuExporter::itemAt(int id) const
{
    const auto list = items();
    return id >= 1 && id <= list.size() ? list.at(id - 1) : nullptr;
}

// Leaves out what equals the protocol's default: an enabled item has no "enabled" entry, and a
// plain item no "type".
QVariantMap DBusMenuExporter::itemProperties(const QAction* action)
{
    QVariantMap properties;
    if (action->isSeparator()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
        return properties;
    }
    // The protocol marks a mnemonic with "_"; the menu's texts carry none, so a
    // literal underscore is doubled.
    QString label = action->text();
    label.replace(QLatin1Char('_'), QLatin1String("__"));
    label.remove(QLatin1Char('&'));
    properties.insert(QStringLiteral("label"), label);
    if (!action->isEnabled())
        properties.insert(QStringLiteral("enabled"), false);
    if (!action->shortcut().isEmpty())
        properties.insert(QStringLiteral("shortcut"), QVariant::fromValue(shortcutOf(action->shortcut())));
    return properties;
}

namespace {

// Works on its own copy of the map. An empty name list asks for all properties, not for none.
QVariantMap filtered(QVariantMap properties, const QStringList& names)
{
    if (names.isEmpty())
        return properties;
    for (auto it = properties.begin(); it != properties.end();)
        it = names.contains(it.key()) ? std::next(it) : properties.erase(it);
    return properties;
}

} // namespace

// The menu is served as one level, so depth only decides whether the root's children are included:
// 0 leaves them out, and -1, 1 or more give the same list. The root's "children-display" is set
// whatever names were asked for. An unknown parent yields an item with that id and nothing else.
uint DBusMenuExporter::layout(int parentId, int depth, const QStringList& propertyNames, DBusMenuLayoutItem& root) const
{
    root = {};
    root.id = parentId;
    if (parentId == 0) {
        root.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        if (depth != 0) {
            const auto list = items();
            for (int i = 0; i < list.size(); ++i)
                root.children.append({ i + 1, filtered(itemProperties(list.at(i)), propertyNames), {} });
        }
    } else if (const QAction* action = itemAt(parentId)) {
        root.properties = filtered(itemProperties(action), propertyNames);
    }
    return m_revision;
}

DBusMenuItemPropertiesList DBusMenuExporter::groupProperties(const QList<int>& ids, const QStringList& propertyNames) const
{
    DBusMenuItemPropertiesList result;
    for (int id : ids)
        if (const QAction* action = itemAt(id))
            result.append({ id, filtered(itemProperties(action), propertyNames) });
    return result;
}

QVariant DBusMenuExporter::property(int id, const QString& name) const
{
    // An unknown item and an absent property both give an invalid variant, which GetProperty
    // answers with an error.
    if (const QAction* action = itemAt(id))
        return itemProperties(action).value(name);
    return {};
}

// True means that the id exists, not that something was triggered: "hovered" or a click on a
// disabled item also returns true.
bool DBusMenuExporter::event(int id, const QString& eventId)
{
    QAction* action = itemAt(id);
    if (!action && id != 0)
        return false;
    if (action && eventId == QLatin1String("clicked") && action->isEnabled() && !action->isSeparator()) {
        // Triggered after the bus call has been answered: the action may quit the program.
        QPointer<QAction> target = action;
        // The timer is bound to this exporter and is dropped with it; the guarded pointer covers
        // an action deleted before the timer fires.
        QTimer::singleShot(0, this, [target] {
            if (target)
                target->trigger();
        });
    }
    return true;
}

bool DBusMenuExporter::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sits on the menu alone. While the menu is being destroyed it is no longer a QMenu,
    // so it is recognised by its type, never through the guarded pointer.
    const auto type = event->type();
    if ((type == QEvent::ActionAdded || type == QEvent::ActionRemoved || type == QEvent::ActionChanged)
        && qobject_cast<QMenu*>(watched)) {
        // Raised before the signal goes out, so a host that reacts with GetLayout gets at least
        // the announced revision. Parent 0 declares the whole menu changed.
        ++m_revision;
        emit layoutUpdated(m_revision, 0);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tarnel

#include "DBusMenuExporter.moc"
