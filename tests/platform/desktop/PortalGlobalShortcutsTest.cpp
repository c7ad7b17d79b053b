#include "platform/desktop/PortalGlobalShortcuts.h"

#include "support/Spawn.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QThread>

#include <X11/keysym.h>

#include <filesystem>
#include <fstream>

namespace tarnel::test {
namespace {

constexpr const char* Script = TARNEL_FIXTURES "/../platform/desktop/fake_portal.py";

// Runs the event loop until `done` holds or 20 s pass.
bool spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return done();
}

// A private bus with the stand-in portal on it, started and stopped by the test.
class PortalGlobalShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists("/usr/bin/dbus-daemon") || !std::filesystem::exists("/usr/bin/python3"))
            GTEST_SKIP() << "dbus-daemon or /usr/bin/python3 missing";
        std::string address;
        daemon = spawnPrivateBus(dir / "bus", address);
        ASSERT_GT(daemon, 0);
        portal = spawnQuiet({ "/usr/bin/python3", Script, address, taken.string() });
        bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("portal-test")));
        ASSERT_TRUE(bus->isConnected());
        ASSERT_TRUE(spinUntil([&] {
            return bus->interface()->isServiceRegistered(PortalGlobalShortcuts::Service).value();
        }));
    }
    void TearDown() override
    {
        bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-test"));
        stopChild(portal);
        stopChild(daemon);
    }

    void press(const QString& session, const QString& id)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(PortalGlobalShortcuts::Service,
            PortalGlobalShortcuts::Path, QStringLiteral("org.tarnel.Test"), QStringLiteral("Press"));
        call << QVariant::fromValue(QDBusObjectPath(session)) << id;
        bus->call(call);
    }

    TempDir dir;
    std::filesystem::path taken = dir / "taken";
    pid_t daemon = -1;
    pid_t portal = -1;
    std::unique_ptr<QDBusConnection> bus;
};

TEST_F(PortalGlobalShortcutsTest, BindsThroughASessionAndPressesComeBack)
{
    PortalGlobalShortcuts shortcuts(*bus);
    ASSERT_TRUE(shortcuts.isAvailable());
    std::optional<QList<int>> bound;
    bool refused = true;
    QList<int> pressed;
    QObject::connect(&shortcuts, &PortalGlobalShortcuts::bound, [&](QList<int> ids, bool wasRefused) {
        bound = ids;
        refused = wasRefused;
    });
    QObject::connect(&shortcuts, &PortalGlobalShortcuts::pressed, [&](int id) { pressed << id; });

    // The panel's combination is taken on this desktop; the window's is free.
    std::ofstream(taken) << "CTRL+ALT+p\n";
    shortcuts.bind({ { 1, { "panel", HotKeyCombo { XK_p, HotKeyCombo::control | HotKeyCombo::alt } } },
        { 2, { "window", HotKeyCombo { XK_s, HotKeyCombo::control | HotKeyCombo::alt } } } });
    ASSERT_TRUE(spinUntil([&] { return bound.has_value(); }));
    EXPECT_EQ(*bound, QList<int> { 2 });
    EXPECT_FALSE(refused);

    // Presses of our session's shortcut arrive; another session's do not.
    const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/tarnel%2_2")
                                .arg(bus->baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_')))
                                .arg(QCoreApplication::applicationPid());
    press(QStringLiteral("/org/freedesktop/portal/desktop/session/other/x"), QStringLiteral("tarnel-2"));
    press(session, QStringLiteral("tarnel-2"));
    ASSERT_TRUE(spinUntil([&] { return !pressed.isEmpty(); }));
    EXPECT_EQ(pressed, QList<int> { 2 });

    // Binding again closes the old session first.
    bound.reset();
    std::filesystem::remove(taken);
    shortcuts.bind({ { 1, { "panel", HotKeyCombo { XK_p, HotKeyCombo::control | HotKeyCombo::alt } } } });
    ASSERT_TRUE(spinUntil([&] { return bound.has_value(); }));
    EXPECT_EQ(*bound, QList<int> { 1 });
    const QDBusMessage closed = bus->call(QDBusMessage::createMethodCall(PortalGlobalShortcuts::Service,
        PortalGlobalShortcuts::Path, QStringLiteral("org.tarnel.Test"), QStringLiteral("Closed")));
    EXPECT_EQ(closed.arguments().value(0).toStringList(), QStringList { session });
}

TEST_F(PortalGlobalShortcutsTest, NoPortalMeansUnavailable)
{
    stopChild(portal);
    portal = -1;
    ASSERT_TRUE(spinUntil([&] {
        return !bus->interface()->isServiceRegistered(PortalGlobalShortcuts::Service).value();
    }));
    PortalGlobalShortcuts shortcuts(*bus);
    EXPECT_FALSE(shortcuts.isAvailable());
}

} // namespace
} // namespace tarnel::test
