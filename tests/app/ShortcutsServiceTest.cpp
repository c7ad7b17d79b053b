/*
 * Checks how readings and the busiest app are worked out from a sample, first by calling the
 * functions on a hand-built Snapshot, then over D-Bus. In the D-Bus tests this process is the
 * server: SetUp starts a bus daemon, claims the service name and registers the object, and each
 * call runs gdbus as a separate client. The service reaches the fixture only through the Host
 * callbacks, so a test steers it by changing fields such as latest, delivers and panelOpen.
 * Requests are answered on the test's own thread, which is why the event loop has to turn while a
 * client waits.
 */
#include "app/ShortcutsService.h"

#include "app/Shortcuts.h"
#include "support/Spawn.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace tarnel;
using namespace tarnel::test;

namespace {

AppUsage app(const std::string& name, double cpu, AppIdentity::Kind kind = AppIdentity::Kind::app)
{
    AppUsage usage;
    usage.identity.id = name;
    usage.identity.name = name;
    usage.identity.kind = kind;
    usage.cpu = cpu;
    return usage;
}

TEST(ShortcutsTest, ReadingsAndTheBusiestAppComeFromTheSample)
{
    Snapshot snapshot;
    // The two shares add up to 1.2, or 120 percent, so this input reaches the cap.
    snapshot.cpu.user = 0.7;
    snapshot.cpu.system = 0.5;
    // Memory in use is the sum of the three parts: 3 + 4 + 5 = 12.
    snapshot.memory.app = 3;
    snapshot.memory.wired = 4;
    snapshot.memory.compressed = 5;
    EXPECT_EQ(readingValue(ReadingMetric::cpu, snapshot), 100.0); // capped at the whole machine
    EXPECT_EQ(readingValue(ReadingMetric::memory, snapshot), 12.0);
    EXPECT_FALSE(readingValue(ReadingMetric::battery, snapshot)); // no battery
    EXPECT_FALSE(readingValue(ReadingMetric::temperature, snapshot));
    snapshot.battery.present = true;
    snapshot.battery.percent = 64;
    EXPECT_EQ(readingValue(ReadingMetric::battery, snapshot), 64.0);

    // The system entry has the highest load, 9, yet is passed over; Editor and Browser then tie at
    // 0.5.
    snapshot.apps = { app("kernel", 9, AppIdentity::Kind::system), app("Editor", 0.5), app("Browser", 0.5), app("Shell", 0.1) };
    EXPECT_EQ(busiestAppName(BusyMetric::cpu, snapshot), std::optional<std::string>("Editor")); // a tie: first listed
    // With nothing but a system entry left there is no name to give, rather than a fallback to
    // that entry.
    snapshot.apps = { app("kernel", 9, AppIdentity::Kind::system) };
    EXPECT_FALSE(busiestAppName(BusyMetric::cpu, snapshot));

    EXPECT_EQ(readingMetricNamed("memoryPressure"), ReadingMetric::memoryPressure);
    EXPECT_FALSE(readingMetricNamed("CPU"));
    EXPECT_EQ(busyMetricNamed("network"), BusyMetric::network);
    EXPECT_FALSE(busyMetricNamed(""));
}

// The actions on a private bus, called with gdbus as a script would, against a host whose samples
// the test feeds.
class ShortcutsServiceTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string address;
    // Stays -1 when SetUp skips before the spawn; TearDown still runs then and hands this value to
    // stopChild.
    pid_t daemon = -1;
    Snapshot latest;
    bool delivers = true;
    bool panelOpen = false;
    int toggles = 0;
    int opens = 0;
    std::unique_ptr<QObject> object;

    void SetUp() override
    {
        if (!std::filesystem::exists("/usr/bin/dbus-daemon") || !std::filesystem::exists("/usr/bin/gdbus"))
            GTEST_SKIP() << "dbus-daemon or gdbus missing";
        const std::string socket = (dir / "bus").string();
        address = "unix:path=" + socket;
        daemon = spawnQuiet({ "/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address });
        // Waits up to 10 seconds (200 looks, 50 ms apart) for the socket. Running out of looks is
        // not reported here; the connection check below fails instead.
        for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("shortcuts-test"));
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(bus.registerService(QStringLiteral("com.brimwell.Tarnel")));

        latest.date = currentDate();
        ShortcutsService::Host host;
        host.hasData = [this] { return true; };
        host.latest = [this] { return latest; };
        // Returns at once, as a real sampler would, and the sample lands 300 ms later, provided
        // the event loop is turning. The date is renewed together with the values. With delivers
        // off, latest keeps its old contents.
        host.sampleNow = [this] {
            if (!delivers)
                return;
            QTimer::singleShot(300, [this] {
                latest.date = currentDate();
                latest.cpu.user = 0.25;
                latest.cpu.system = 0.1;
                latest.apps = { app("Builder", 2.0), app("Compiler", 2.0) };
            });
        };
        host.openMainWindow = [this] { ++opens; };
        host.panelVisible = [this] { return panelOpen; };
        host.toggleMenuBarPanel = [this] { ++toggles; panelOpen = !panelOpen; };
        object = std::make_unique<QObject>();
        // The plain QObject is what goes on the bus. The service is attached to it as a child, and
        // registerObject exports an object's adaptors by default.
        new ShortcutsService(host, bus, object.get());
        ASSERT_TRUE(bus.registerObject(QString::fromLatin1(ShortcutsService::ObjectPath), object.get()));
    }

    void TearDown() override
    {
        // Taken down in reverse order of setup: the object goes while its connection exists, and
        // the connection closes before its daemon stops.
        object.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("shortcuts-test"));
        stopChild(daemon);
    }

    // Runs gdbus while the event loop turns; returns what it printed (errors included) and its status.
    std::pair<QString, int> call(const QString& method, const QStringList& arguments = {})
    {
        // Blocking in waitForFinished would starve the service, which answers from this thread, so
        // the loop below polls the process and handles events in turns of up to 20 ms. Its 60
        // second limit lies beyond the 30 seconds gdbus itself waits for a reply.
        QProcess gdbus;
        gdbus.setProcessChannelMode(QProcess::MergedChannels);
        QStringList args { QStringLiteral("call"), QStringLiteral("--address"), QString::fromStdString(address),
            QStringLiteral("--dest"), QStringLiteral("com.brimwell.Tarnel"), QStringLiteral("--object-path"),
            QStringLiteral("/com/brimwell/Tarnel"), QStringLiteral("--timeout"), QStringLiteral("30"),
            QStringLiteral("--method"), QStringLiteral("com.brimwell.Tarnel.Shortcuts.") + method };
        args += arguments;
        gdbus.start(QStringLiteral("/usr/bin/gdbus"), args);
        QElapsedTimer clock;
        clock.start();
        while (gdbus.state() != QProcess::NotRunning && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return { QString::fromUtf8(gdbus.readAll()).trimmed(), gdbus.exitCode() };
    }
};

TEST_F(ShortcutsServiceTest, AReadingWaitsForAFreshSample)
{
    latest.cpu.user = 0.9; // the old sample must not be the answer
    auto [output, status] = call(QStringLiteral("GetReading"), { QStringLiteral("cpu") });
    EXPECT_EQ(status, 0);
    // The delivered sample gives (0.25 + 0.1) * 100 = 35. gdbus prints a reply as a tuple, hence
    // the parentheses and the trailing comma.
    EXPECT_EQ(output, QStringLiteral("(35.0,)"));

    auto [busiest, busiestStatus] = call(QStringLiteral("GetBusiestApp"), { QStringLiteral("cpu") });
    EXPECT_EQ(busiestStatus, 0);
    // Builder and Compiler tie at 2.0, so the first listed wins here as well.
    EXPECT_EQ(busiest, QStringLiteral("('Builder',)"));
}

TEST_F(ShortcutsServiceTest, UnknownNamesAndMissingSamplesAreErrors)
{
    auto [invalid, invalidStatus] = call(QStringLiteral("GetReading"), { QStringLiteral("volts") });
    EXPECT_NE(invalidStatus, 0);
    EXPECT_TRUE(invalid.contains(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"))) << invalid.toStdString();

    // From here a request for a sample brings nothing, although hasData still says true and latest
    // still holds the one from SetUp.
    delivers = false;
    QElapsedTimer clock;
    clock.start();
    auto [output, status] = call(QStringLiteral("GetReading"), { QStringLiteral("memory") });
    EXPECT_NE(status, 0);
    EXPECT_TRUE(output.contains(QStringLiteral("com.brimwell.Tarnel.Error.Unavailable"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("This reading isn't available on this computer yet."))) << output.toStdString();
    // The error must come after a real wait for the sample, not at once. The measured time also
    // includes starting gdbus.
    EXPECT_GE(clock.elapsed(), 3500);
}

TEST_F(ShortcutsServiceTest, OpenAndShowDropdown)
{
    EXPECT_EQ(call(QStringLiteral("Open")).second, 0);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(call(QStringLiteral("ShowDropdown")).second, 0);
    EXPECT_TRUE(panelOpen);
    EXPECT_EQ(call(QStringLiteral("ShowDropdown")).second, 0); // already open: stays open
    EXPECT_TRUE(panelOpen);
    // Two calls but one toggle: a second toggle would have closed the panel, so the service has to
    // ask panelVisible first.
    EXPECT_EQ(toggles, 1);
}

} // namespace
