#pragma once

#include "support/Spawn.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QThread>

#include <filesystem>
#include <functional>
#include <memory>

namespace tarnel::test {

// Runs the event loop until `done` holds or `milliseconds` pass.
inline bool spinPortalUntil(const std::function<bool()>& done, qint64 milliseconds = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return done();
}

// A private bus with the stand-in desktop portal (fake_portal.py) on it, started and stopped by the test.
class FakePortalTest : public ::testing::Test {
protected:
    static inline const QString PortalName = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

    void SetUp() override
    {
        if (!std::filesystem::exists("/usr/bin/dbus-daemon") || !std::filesystem::exists("/usr/bin/python3"))
            GTEST_SKIP() << "dbus-daemon or /usr/bin/python3 missing";
        std::string address;
        daemon = spawnPrivateBus(dir / "bus", address);
        ASSERT_GT(daemon, 0);
        portal = spawnQuiet({ "/usr/bin/python3", TARNEL_FIXTURES "/../platform/desktop/fake_portal.py", address,
            taken.string() });
        bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("portal-test")));
        ASSERT_TRUE(bus->isConnected());
        ASSERT_TRUE(spinPortalUntil([&] { return bus->interface()->isServiceRegistered(PortalName).value(); }));
    }
    void TearDown() override
    {
        bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-test"));
        stopChild(portal);
        stopChild(daemon);
    }

    // Ends the portal and waits until the bus has seen it go.
    void stopPortal()
    {
        stopChild(portal);
        portal = -1;
        ASSERT_TRUE(spinPortalUntil([&] { return !bus->interface()->isServiceRegistered(PortalName).value(); }));
    }

    TempDir dir;
    std::filesystem::path taken = dir / "taken"; // shortcut triggers the portal refuses, one a line
    pid_t daemon = -1;
    pid_t portal = -1;
    std::unique_ptr<QDBusConnection> bus;
};

} // namespace tarnel::test
