/*
 * Stops real Python web servers through the servers tab and checks what the user is told, then
 * checks which links reach a browser and what the file manager is asked to show. For the stop
 * tests, a scan result is made from the live process, shown in a PanelWorld and handed to
 * PanelServers, which signals the real pid. Results arrive through the Qt event loop, so the tests
 * wait with spinUntil instead of blocking. Tests whose helper programs aren't installed are
 * skipped.
 */
#include "app/AppModel.h"
#include "ui/projects/PanelServers.h"

#include "app/TerminalOpeners.h"
#include "platform/ProcessSignal.h"
#include "projects/GitHubLookup.h"
#include "projects/ServerControl.h"
#include "ui/projects/PanelNotice.h"
#include "ui/projects/PanelServerDetail.h"
#include "ui/projects/ServersFixture.h"

#include "support/LoopbackPort.h"
#include "support/Spawn.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>

using namespace tarnel;
using namespace tarnel::serversfixture;
using tarnel::test::TempDir;

namespace {

// Runs the event loop between checks, because QProcess notices a child's exit only when its events
// are handled. The condition is evaluated once more after the loop, so one that turns true in the
// last round still counts. It is called at least twice and must therefore be free of side effects.
bool spinUntil(const std::function<bool()>& done, int milliseconds = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return done();
}

// A file that doesn't exist yet reads as empty text, so callers can poll for it without checking
// first.
std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A real dev server: python's http.server on a loopback port, in a project folder of its own.
struct PythonServer {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    int port = 0;
    std::filesystem::path folder;

    PythonServer(const TempDir& dir, const std::string& name)
    {
        folder = dir / name;
        std::filesystem::create_directories(folder);
        // The port is chosen here and passed on the command line, so the test knows it without
        // parsing the server's output. start() doesn't wait for the server to listen; callers spin
        // on listening() before they use it.
        port = test::freeLoopbackPort();
        process->setWorkingDirectory(QString::fromStdString(folder.string()));
        process->start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port), QStringLiteral("--bind"),
                QStringLiteral("127.0.0.1") });
    }
    ~PythonServer()
    {
        // A server that the test left running, on purpose or after a failed assertion, is ended
        // here. The wait is limited to five seconds.
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    // Listening is judged by the port and gone() by the process, so a test can check separately
    // that the process ended and that its port is free again.
    bool listening() const { return !test::loopbackPortIsFree(port); }
    bool gone() const { return process->state() == QProcess::NotRunning; }
    // QProcess reports 0 once the process has ended, so project() has to be called while the
    // server runs.
    int32_t pid() const { return static_cast<int32_t>(process->processId()); }

    // The project a scan would make of it, with the process identity the scan read.
    Project project() const
    {
        Project p;
        p.path = folder.string();
        p.name = folder.filename().string();
        p.kind = "python";
        p.isIdleServer = true;
        ProjectProcess server;
        server.pid = pid();
        server.name = "python3";
        server.ports = { port };
        // A fixed figure, not a measurement, so that the texts can be compared exactly: 20 MiB is
        // 20,971,520 bytes, shown as 21 MB, and two servers make 41,943,040 bytes, shown as 42 MB.
        server.memory = 20 * MiB;
        server.ppid = static_cast<int32_t>(getpid());
        server.server = pid(); // as the scan marks a listener: the top of its own server
        // The start ticks go with the pid to signalProcess and tell this process from a later one
        // with the same pid. If the pid isn't in the table, the field keeps its default.
        const auto table = ServerControl::processTable();
        if (auto found = table.find(pid()); found != table.end())
            server.startTicks = found->second.startTicks;
        p.processes.push_back(server);
        return p;
    }
};

bool pythonAvailable() { return std::filesystem::exists("/usr/bin/python3"); }

// A Python server started on a loaded machine may take many seconds to listen.
constexpr int StartMilliseconds = 60000;

} // namespace

TEST(ServersStopTest, TwoRealServersStopTogetherAndFreeTheirPorts)
{
    if (!pythonAvailable())
        GTEST_SKIP() << "/usr/bin/python3 missing";
    // Declared before the servers, so it is destroyed after them and their working folders outlast
    // the processes.
    TempDir dir;
    PythonServer one(dir, "shop");
    PythonServer two(dir, "blog");
    ASSERT_TRUE(spinUntil([&] { return one.listening() && two.listening(); }, StartMilliseconds));

    panelfixture::PanelWorld world;
    world.show(serversSnapshot({ one.project(), two.project() }, false), false);
    PanelServers tab(*world.model, *world.preferences);
    tab.setCleaning(true);
    // Nothing was ticked by the test: turning cleaning on is enough for both idle servers to be
    // chosen.
    ASSERT_EQ(tab.chosen().size(), 2u);
    EXPECT_EQ(tab.stopButtonText(), QStringLiteral("Stop 2 servers \u00B7 free 42 MB"));
    tab.stopSelected();

    EXPECT_TRUE(spinUntil([&] { return one.gone() && two.gone(); }));
    EXPECT_TRUE(spinUntil([&] { return !one.listening() && !two.listening(); }));
    // Said once both are confirmed gone.
    EXPECT_TRUE(spinUntil([&] { return world.model->toast() == "2 servers stopped, 42 MB freed."; }))
        << world.model->toast().value_or("");
    EXPECT_FALSE(world.model->errorMessage());
    // A finished stop also leaves cleaning mode and empties the selection.
    EXPECT_FALSE(tab.cleaning());
    EXPECT_TRUE(tab.selection().empty());
}

TEST(ServersStopTest, AFailedSignalIsShownAndNotCountedAsStopped)
{
    if (!pythonAvailable())
        GTEST_SKIP() << "/usr/bin/python3 missing";
    TempDir dir;
    PythonServer kept(dir, "kept");
    PythonServer stopped(dir, "stopped");
    ASSERT_TRUE(spinUntil([&] { return kept.listening() && stopped.listening(); }, StartMilliseconds));

    panelfixture::PanelWorld world;
    world.show(serversSnapshot({ kept.project(), stopped.project() }, false), false);
    PanelServers tab(*world.model, *world.preferences);
    const pid_t refused = kept.pid();
    // One pid gets EPERM, the error for a signal that isn't permitted, without any signal being
    // sent. The other goes through the real signalProcess, so a single stop has one success and
    // one failure.
    tab.setSignaller([refused](pid_t pid, uint64_t ticks, int signal) {
        return pid == refused ? EPERM : signalProcess(pid, ticks, signal);
    });
    tab.setCleaning(true);
    tab.stopSelected();

    EXPECT_TRUE(spinUntil([&] { return stopped.gone(); }));
    EXPECT_TRUE(spinUntil([&] { return world.model->errorMessage().has_value(); }));
    EXPECT_FALSE(kept.gone()) << "the refused server still runs";
    // Only the server that really ended is counted, with its 20 MiB shown as 21 MB.
    EXPECT_EQ(world.model->toast(), std::optional<std::string>("1 server stopped, 21 MB freed."));
    ASSERT_TRUE(world.model->errorMessage());
    EXPECT_EQ(world.model->errorTitle(), AppModel::QuitErrorTitle);
    EXPECT_NE(world.model->errorMessage()->find("kept"), std::string::npos) << *world.model->errorMessage();
    // Toast and error are both set at this point, and the notice has to prefer the error.
    EXPECT_EQ(tab.notice()->shown(), PanelNotice::Shown::error);
}

TEST(ServersStopTest, ABrowserGetsOnlyLocalhostOrSafeLinks)
{
    TempDir dir;
    const auto record = dir / "opened";
    // The script appends its first argument to the record, one line for each start, so the file
    // lists the links that were opened.
    const auto browser = dir.write("browser.sh", "#!/bin/sh\necho \"$1\" >> '" + record.string() + "'\n");
    std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    qputenv("BROWSER", QByteArray::fromStdString(browser.string()));
    qputenv("XDG_CURRENT_DESKTOP", "");

    // The allowed link goes first. Seeing it in the record proves that the script is reached,
    // without which the missing entries below would mean nothing.
    openLocalhost(5173);
    ASSERT_TRUE(spinUntil([&] { return readAll(record).find("http://localhost:5173") != std::string::npos; }))
        << readAll(record);
    EXPECT_FALSE(openURL("file:///etc/passwd"));
    EXPECT_FALSE(openURL("javascript:alert(1)"));
    EXPECT_FALSE(openURL("http://example.com/"));
    // A link opened by mistake would be recorded by another process a little later, so give it
    // time before checking that it is absent.
    QThread::msleep(300);
    QCoreApplication::processEvents();
    const std::string opened = readAll(record);
    EXPECT_EQ(opened.find("file:"), std::string::npos) << opened;
    EXPECT_EQ(opened.find("example.com"), std::string::npos) << opened;
}

TEST(ServersStopTest, ShowInFilesAsksTheFileManagerOnTheSessionBus)
{
    if (!std::filesystem::exists("/usr/bin/dbus-daemon") || !pythonAvailable())
        GTEST_SKIP() << "dbus-daemon or /usr/bin/python3 missing";
    TempDir dir;
    std::string address;
    const pid_t daemon = test::spawnPrivateBus(dir / "bus", address);
    ASSERT_GT(daemon, 0);
    const auto record = dir / "shown";
    const pid_t manager = test::spawnQuiet(
        { "/usr/bin/python3", TARNEL_FIXTURES "/../ui/projects/fake_file_manager.py", address, record.string() });
    // This has to happen before the first call of sessionBus(), since Qt opens that connection
    // once and keeps it for later callers.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(address));
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.isConnected());
        // A spawned process isn't yet a registered service. Asking for the folder before the name
        // is on the bus could miss the fake file manager.
        ASSERT_TRUE(spinUntil([&] {
            return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")).value();
        }));
        panelfixture::PanelWorld world;
        // The space in the name is there to check the escaping: it must arrive as %20.
        const auto folder = dir / "my project";
        std::filesystem::create_directories(folder);
        Project p = server(folder.string(), { 3000 });
        PanelServerDetail page(*world.model, *world.preferences, GitHubLookup::shared());
        page.setProject(p);
        page.showInFiles();
        EXPECT_TRUE(spinUntil([&] { return !readAll(record).empty(); }));
        // Comparing the whole record also shows that the folder was asked for just once.
        EXPECT_EQ(readAll(record), "file://" + dir.path().string() + "/my%20project\n");
    }
    test::stopChild(manager);
    test::stopChild(daemon);
}
