/*
 * Runs the portal's two-step exchange as a chain of signals. bind() closes the old session and
 * asks for a new one, sessionCreated() takes its handle and sends the shortcuts, and
 * shortcutsBound() reports which were granted. Each step's method call only starts a request,
 * whose result comes later as a Response signal, and one request is followed at a time. A failure
 * at any step of the chain ends in bound() with no ids and `refused` true. Presses arrive
 * separately through activated(), which accepts those of the current session only.
 */
#include "platform/desktop/PortalGlobalShortcuts.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <cstring>

#include <unistd.h>

namespace tarnel {

namespace {

constexpr const char* RequestInterface = "org.freedesktop.portal.Request";
constexpr const char* ShortcutPrefix = "tarnel-";

// a(sa{sv}): the shortcuts as the portal takes and returns them.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcutList = QList<PortalShortcut>;

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// Undoes the naming done in sessionCreated(): "tarnel-12" gives 12, while a name without the
// prefix or without a number after it gives none.
std::optional<int> idOf(const QString& shortcutId)
{
    if (!shortcutId.startsWith(QLatin1String(ShortcutPrefix)))
        return std::nullopt;
    bool ok = false;
    const int id = shortcutId.mid(int(std::strlen(ShortcutPrefix))).toInt(&ok);
    return ok ? std::optional<int>(id) : std::nullopt;
}

} // namespace

} // namespace tarnel

// The macro specialises a Qt template and must stand at global scope, so the namespace is closed
// here and reopened below.
Q_DECLARE_METATYPE(tarnel::PortalShortcut)
Q_DECLARE_METATYPE(tarnel::PortalShortcutList)

namespace tarnel {

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcutList>();
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call << QString::fromLatin1(Interface) << QStringLiteral("version");
    // Reading the interface's version serves as the test for support: an error reply, from a
    // missing portal or interface, leaves m_available false. This blocks the constructor for up to
    // five seconds.
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
    m_available = reply.type() == QDBusMessage::ReplyMessage;
    // The slot's types are found by name: the path type must be known by then.
    qRegisterMetaType<QDBusObjectPath>();
    // Connected once for the object's life and not per session; activated() sorts out the
    // sessions.
    if (m_available)
        m_bus.connect(Service, Path, Interface, QStringLiteral("Activated"), this,
            SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    closeSession();
}

QString PortalGlobalShortcuts::nextToken()
{
    // The process id and a counter keep tokens distinct, as in "tarnel4711_1". The token becomes
    // part of an object path, which allows only letters, digits and underscores.
    return QStringLiteral("tarnel%1_%2").arg(::getpid()).arg(++m_tokens);
}

// For the unique name ":1.42" the sender part is "1_42": the colon is cut off and the dots are
// replaced. The path must match the portal's own exactly, or the Response goes unheard.
QString PortalGlobalShortcuts::requestPath(const QString& token) const
{
    // The portal names each request after the caller's unique name and the token.
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("%1/request/%2/%3").arg(QLatin1String(Path), sender, token);
}

// True means only that the portal took the call; the outcome comes to `slot`. After false no
// Response is awaited, so the caller has to report the failure. The token must also be in the
// arguments as "handle_token", and `slot` must be one that finishRequest() disconnects.
bool PortalGlobalShortcuts::callWithResponse(const QString& method, const QList<QVariant>& arguments,
    const QString& token, const char* slot)
{
    // The answer comes as a signal on the request object: listen before asking.
    finishRequest();
    m_pendingRequest = requestPath(token);
    m_bus.connect(Service, m_pendingRequest, RequestInterface, QStringLiteral("Response"), this, slot);
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        finishRequest();
        return false;
    }
    return true;
}

// Which of the two slots is connected isn't recorded, so both are disconnected; the one that
// wasn't connected is unaffected. Does nothing when no request is pending.
void PortalGlobalShortcuts::finishRequest()
{
    if (m_pendingRequest.isEmpty())
        return;
    m_bus.disconnect(Service, m_pendingRequest, RequestInterface, QStringLiteral("Response"), this,
        SLOT(sessionCreated(uint, QVariantMap)));
    m_bus.disconnect(Service, m_pendingRequest, RequestInterface, QStringLiteral("Response"), this,
        SLOT(shortcutsBound(uint, QVariantMap)));
    m_pendingRequest.clear();
}

void PortalGlobalShortcuts::closeSession()
{
    if (m_session.isEmpty())
        return;
    // Sent without waiting for a reply, so it is quick enough for the destructor. Clearing
    // m_session then makes activated() ignore presses still on their way.
    m_bus.send(QDBusMessage::createMethodCall(Service, m_session, QStringLiteral("org.freedesktop.portal.Session"),
        QStringLiteral("Close")));
    m_session.clear();
}

void PortalGlobalShortcuts::bind(const std::map<int, Shortcut>& shortcuts)
{
    closeSession();
    m_wanted = shortcuts;
    if (!m_available || m_wanted.empty()) {
        // An answer to an earlier bind() may still be due; dropping it keeps it from binding
        // shortcuts that are no longer wanted. No bound() follows on this path.
        finishRequest();
        return;
    }
    const QString token = nextToken();
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    // The session gets a token of its own; the request's token is the one that callWithResponse()
    // listens for.
    options.insert(QStringLiteral("session_handle_token"), nextToken());
    if (!callWithResponse(QStringLiteral("CreateSession"), { options }, token, SLOT(sessionCreated(uint, QVariantMap))))
        emit bound({}, true);
}

// Response 0 is success, and any other value means the request was cancelled or failed. The
// finished request is dropped first, because the next step starts its own.
void PortalGlobalShortcuts::sessionCreated(uint response, const QVariantMap& results)
{
    finishRequest();
    // An object path in newer portals, a string in older ones.
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    const QString session = handle.canConvert<QDBusObjectPath>() && handle.metaType() == QMetaType::fromType<QDBusObjectPath>()
        ? handle.value<QDBusObjectPath>().path()
        : handle.toString();
    if (response != 0 || session.isEmpty()) {
        emit bound({}, true);
        return;
    }
    // Kept before the shortcuts are bound, so the session is closed by the next bind() or the
    // destructor even if binding fails.
    m_session = session;
    PortalShortcutList list;
    for (const auto& [id, shortcut] : m_wanted) {
        QVariantMap properties;
        properties.insert(QStringLiteral("description"), shortcut.description);
        properties.insert(QStringLiteral("preferred_trigger"), QString::fromStdString(shortcut.combo.portalTrigger()));
        // The portal knows shortcuts by text, so id 7 is sent as "tarnel-7" and comes back under
        // that name in both the result and each press.
        list.append({ QStringLiteral("%1%2").arg(QLatin1String(ShortcutPrefix)).arg(id), properties });
    }
    const QString token = nextToken();
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    if (!callWithResponse(QStringLiteral("BindShortcuts"),
            { QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(list), QString(), options }, token,
            SLOT(shortcutsBound(uint, QVariantMap))))
        emit bound({}, true);
}

void PortalGlobalShortcuts::shortcutsBound(uint response, const QVariantMap& results)
{
    finishRequest();
    QList<int> ids;
    if (response == 0) {
        PortalShortcutList list;
        const QVariant value = results.value(QStringLiteral("shortcuts"));
        // The array arrives as a QDBusArgument still to be read. With a value of another kind the
        // list stays empty, which counts as refused.
        if (value.canConvert<QDBusArgument>())
            value.value<QDBusArgument>() >> list;
        // Only ids that were asked for are passed on. If two of three come back, bound() carries
        // those two with `refused` false.
        for (const PortalShortcut& shortcut : list)
            if (auto id = idOf(shortcut.id); id && m_wanted.count(*id))
                ids.append(*id);
    }
    emit bound(ids, ids.isEmpty());
}

// m_session is empty between closing one session and the answer for the next, and presses in that
// time are ignored. A shortcut name that idOf() can't read is dropped as well.
void PortalGlobalShortcuts::activated(const QDBusObjectPath& session, const QString& shortcutId, qulonglong,
    const QVariantMap&)
{
    // Only our own session's shortcuts count.
    if (session.path() != m_session || m_session.isEmpty())
        return;
    if (auto id = idOf(shortcutId))
        emit pressed(*id);
}

} // namespace tarnel
