#include "platform/desktop/ReduceMotion.h"

#include "support/Spawn.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QThread>

#include <filesystem>
#include <functional>

namespace tarnel::test {
namespace {

constexpr const char* PortalScript = TARNEL_FIXTURES "/../platform/desktop/fake_portal.py";
const QString PortalName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

bool spinUntilTrue(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return done();
}

// The reader against a stand-in portal on a private bus: the first answer and later changes.
class ReduceMotionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists("/usr/bin/dbus-daemon") || !std::filesystem::exists("/usr/bin/python3"))
            GTEST_SKIP() << "dbus-daemon or /usr/bin/python3 missing";
        std::string address;
        daemon = spawnPrivateBus(dir / "bus", address);
        ASSERT_GT(daemon, 0);
        portal = spawnQuiet({ "/usr/bin/python3", PortalScript, address, (dir / "taken").string() });
        bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("motion-test")));
        ASSERT_TRUE(bus->isConnected());
        ASSERT_TRUE(spinUntilTrue([&] { return bus->interface()->isServiceRegistered(PortalName).value(); }));
    }
    void TearDown() override
    {
        bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("motion-test"));
        stopChild(portal);
        stopChild(daemon);
    }

    void setAnimations(bool enabled)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(PortalName, PortalPath, QStringLiteral("org.tarnel.Test"),
            QStringLiteral("SetAnimations"));
        call << enabled;
        ASSERT_EQ(bus->call(call).type(), QDBusMessage::ReplyMessage);
    }

    TempDir dir;
    pid_t daemon = -1;
    pid_t portal = -1;
    std::unique_ptr<QDBusConnection> bus;
};

TEST_F(ReduceMotionTest, ReadsTheDesktopsWishAndFollowsItsChanges)
{
    setAnimations(false);
    ReduceMotion reader(*bus);
    QList<bool> seen;
    QObject::connect(&reader, &ReduceMotion::changed, [&](bool reduce) { seen << reduce; });
    ASSERT_TRUE(spinUntilTrue([&] { return reader.reduceMotion(); }));

    setAnimations(true);
    ASSERT_TRUE(spinUntilTrue([&] { return !reader.reduceMotion(); }));
    EXPECT_EQ(seen, (QList<bool> { true, false }));
}

} // namespace
} // namespace tarnel::test
