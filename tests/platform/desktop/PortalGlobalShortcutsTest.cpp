/*
 * Runs the shortcut client against the fake portal on a private bus. Requests go out through bind,
 * and the answers and key presses come back as signals that arrive only while spinPortalUntil runs
 * the event loop. The fake's own test methods trigger presses and tell which sessions were closed.
 */
#include "platform/desktop/PortalGlobalShortcuts.h"

#include "platform/desktop/FakePortalTest.h"

#include <QDBusMessage>

#include <X11/keysym.h>

#include <filesystem>
#include <fstream>

namespace tarnel::test {
namespace {

class PortalGlobalShortcutsTest : public FakePortalTest {
protected:
    void press(const QString& session, const QString& id)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(PortalGlobalShortcuts::Service,
            PortalGlobalShortcuts::Path, QStringLiteral("org.tarnel.Test"), QStringLiteral("Press"));
        // The session goes as a D-Bus object path, which is a different wire type from a string.
        call << QVariant::fromValue(QDBusObjectPath(session)) << id;
        bus->call(call);
    }
};

TEST_F(PortalGlobalShortcutsTest, BindsThroughASessionAndPressesComeBack)
{
    PortalGlobalShortcuts shortcuts(*bus);
    ASSERT_TRUE(shortcuts.isAvailable());
    // Empty until the signal comes, so an answer with no ids still differs from no answer yet.
    std::optional<QList<int>> bound;
    // Starts as true so that the later check for false proves the signal set it.
    bool refused = true;
    QList<int> pressed;
    QObject::connect(&shortcuts, &PortalGlobalShortcuts::bound, [&](QList<int> ids, bool wasRefused) {
        bound = ids;
        refused = wasRefused;
    });
    QObject::connect(&shortcuts, &PortalGlobalShortcuts::pressed, [&](int id) { pressed << id; });

    // The panel's combination is taken on this desktop; the window's is free.
    std::ofstream(taken) << "CTRL+ALT+p\n";
    // The temporary stream above closes at the end of its statement, so the refused combination is
    // on disk before the portal is asked.
    shortcuts.bind({ { 1, { "panel", HotKeyCombo { XK_p, HotKeyCombo::control | HotKeyCombo::alt } } },
        { 2, { "window", HotKeyCombo { XK_s, HotKeyCombo::control | HotKeyCombo::alt } } } });
    ASSERT_TRUE(spinPortalUntil([&] { return bound.has_value(); }));
    EXPECT_EQ(*bound, QList<int> { 2 });
    // Losing one of two shortcuts is not a refusal: id 2 is bound and id 1 is merely absent from
    // the list.
    EXPECT_FALSE(refused);

    // Presses of our session's shortcut arrive; another session's do not.
    const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/tarnel%2_2")
                                .arg(bus->baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_')))
                                .arg(QCoreApplication::applicationPid());
    // The foreign press goes first, so once ours has arrived an exact list of 2 shows the other
    // was dropped. For bus name :1.7 and process 300 our path ends in 1_7/tarnel300_2.
    press(QStringLiteral("/org/freedesktop/portal/desktop/session/other/x"), QStringLiteral("tarnel-2"));
    press(session, QStringLiteral("tarnel-2"));
    ASSERT_TRUE(spinPortalUntil([&] { return !pressed.isEmpty(); }));
    EXPECT_EQ(pressed, QList<int> { 2 });

    // Binding again closes the old session first.
    bound.reset();
    std::filesystem::remove(taken);
    shortcuts.bind({ { 1, { "panel", HotKeyCombo { XK_p, HotKeyCombo::control | HotKeyCombo::alt } } } });
    ASSERT_TRUE(spinPortalUntil([&] { return bound.has_value(); }));
    EXPECT_EQ(*bound, QList<int> { 1 });
    const QDBusMessage closed = bus->call(QDBusMessage::createMethodCall(PortalGlobalShortcuts::Service,
        PortalGlobalShortcuts::Path, QStringLiteral("org.tarnel.Test"), QStringLiteral("Closed")));
    EXPECT_EQ(closed.arguments().value(0).toStringList(), QStringList { session });
}

TEST_F(PortalGlobalShortcutsTest, NoPortalMeansUnavailable)
{
    // Waits until the name has left the bus, so the client built next cannot still find it.
    stopPortal();
    PortalGlobalShortcuts shortcuts(*bus);
    EXPECT_FALSE(shortcuts.isAvailable());
}

} // namespace
} // namespace tarnel::test
