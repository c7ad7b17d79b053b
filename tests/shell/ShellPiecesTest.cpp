/*
 * Checks the small parts around the main window one by one: launch arguments, window size and
 * visibility, the pane and status menus, the status item, the single-instance claim and the
 * grouping of clicks. Most are called directly, with tables of cases and no bus. Where D-Bus
 * itself matters, a private daemon is started, the test is skipped if that fails, and connections
 * are released before the daemon is stopped. Objects that answer through this thread's event loop
 * need it pumped while a caller waits.
 */
#include "app/LaunchOptions.h"
#include "shell/ActivationCoalescer.h"
#include "shell/MainWindow.h"
#include "shell/PaneMenu.h"
#include "shell/StatusItemMenu.h"
#include "app/WindowVisibility.h"
#include "platform/desktop/DBusMenuExporter.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/StatusNotifierItem.h"
#include "support/Spawn.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMenu>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include <sys/stat.h>

namespace tarnel {
namespace {

// The map is captured by value, so the returned function can outlive the argument. An unset name
// gives nullopt and a name set to nothing gives an empty string; the cases below depend on that
// difference.
std::function<std::optional<std::string>(const char*)> environmentOf(std::map<std::string, std::string> values)
{
    return [values](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

TEST(LaunchOptionsTest, HiddenStartAndPaths)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        bool hidden;
        std::vector<std::string> paths;
    };
    // In the fourth case "0.9" is the value of the option before it, so only "/srv" is left as a
    // path. In the last, "proj/../site" is resolved against /home/u and tidied to /home/u/site,
    // while "-x" is not taken for a path.
    const Case cases[] = {
        { "plain launch", {}, {}, false, {} },
        { "background set empty", {}, { { "TARNEL_BACKGROUND", "" } }, true, {} },
        { "background set", {}, { { "TARNEL_BACKGROUND", "1" } }, true, {} },
        { "updated from, version skipped", { "--tarnel-updated-from", "0.9", "/srv" }, {}, true, { "/srv" } },
        { "updated from anywhere", { "/a", "--tarnel-updated-from", "1.0" }, {}, true, { "/a" } },
        { "relative paths made absolute", { "proj/../site", "-x" }, {}, false, { "/home/u/site" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto options = LaunchOptions::parse(c.arguments, environmentOf(c.environment), "/home/u");
        EXPECT_EQ(options.hiddenStart, c.hidden);
        EXPECT_EQ(options.paths, c.paths);
    }
}

TEST(LaunchOptionsTest, HelpAndVersionAreAskedOfTheTerminal)
{
    const auto asked = [](std::vector<std::string> arguments) {
        return LaunchOptions::parse(arguments, environmentOf({}), "/home/u").info;
    };
    EXPECT_EQ(asked({}), LaunchOptions::Info::none);
    EXPECT_EQ(asked({ "site", "-x" }), LaunchOptions::Info::none);
    EXPECT_EQ(asked({ "--help" }), LaunchOptions::Info::help);
    EXPECT_EQ(asked({ "site", "-h" }), LaunchOptions::Info::help);
    EXPECT_EQ(asked({ "--version" }), LaunchOptions::Info::version);
    // Help says more than the version, whichever comes first.
    EXPECT_EQ(asked({ "--version", "--help" }), LaunchOptions::Info::help);
    // Neither is taken for a folder to measure.
    EXPECT_TRUE(LaunchOptions::parse({ "--help", "--version" }, environmentOf({}), "/home/u").paths.empty());
}

TEST(LaunchOptionsTest, OnlyExistingFoldersCanBeMeasured)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir / "site");
    std::ofstream(dir / "notes.txt") << "x";
    const std::string site = (dir / "site").string(), notes = (dir / "notes.txt").string(),
                      missing = (dir / "sitee").string();
    EXPECT_TRUE(unusableFolders({}).empty());
    EXPECT_TRUE(unusableFolders({ site }).empty());
    // Complaints come in the order of the arguments, with the usable folder between them left out,
    // and tell a missing path from one that is a file.
    EXPECT_EQ(unusableFolders({ missing, site, notes }),
        (std::vector<std::string> { missing + ": no such folder", notes + ": not a folder" }));
}

TEST(LaunchOptionsTest, DisplayNeedsANonEmptyVariable)
{
    EXPECT_FALSE(hasDisplay(environmentOf({})));
    EXPECT_FALSE(hasDisplay(environmentOf({ { "DISPLAY", "" } })));
    EXPECT_TRUE(hasDisplay(environmentOf({ { "DISPLAY", ":0" } })));
    EXPECT_TRUE(hasDisplay(environmentOf({ { "WAYLAND_DISPLAY", "wayland-0" } })));
}

TEST(MainWindowTest, TheFirstWindowFitsTheScreensRoom)
{
    // Height keeps 40 free: 740 gives 700, while 1050 is capped at 800. For 560 the same margin
    // would give 520, so the minimum of 620 wins even though it exceeds the room. Width has no
    // margin: 1024 is used whole, 1366 is capped at 1120, and 800 is raised to the minimum of 880.
    const std::pair<QSize, QSize> cases[] {
        { QSize(1920, 1050), QSize(1120, 800) }, // room to spare
        { QSize(1366, 740), QSize(1120, 700) }, // a laptop under a panel: the title bar stays on it
        { QSize(1024, 560), QSize(1024, 620) }, // never below the minimum height
        { QSize(800, 500), QSize(880, 620) }, // nor width
    };
    for (const auto& [room, size] : cases)
        EXPECT_EQ(MainWindow::firstSize(room), size) << room.width() << "x" << room.height();
    MainWindow window;
    EXPECT_EQ(window.size(), MainWindow::firstSize(QGuiApplication::primaryScreen()->availableGeometry().size()));
}

TEST(PaneMenuTest, ShortcutsFollowThePositionOfTheOfferedPanes)
{
    const auto all = [](Pane) { return true; };
    // Without containers there are ten panes, which is as many as there are digit keys: the first
    // nine take Ctrl+1 to Ctrl+9 and the tenth takes Ctrl+0.
    const auto without = paneMenuEntries(false, all);
    ASSERT_EQ(without.size(), 10u);
    EXPECT_EQ(without[0].title, "Overview");
    EXPECT_EQ(without[0].shortcut, QKeySequence(Qt::CTRL | Qt::Key_1));
    EXPECT_EQ(without[8].pane, Pane::projects);
    EXPECT_EQ(without[8].shortcut, QKeySequence(Qt::CTRL | Qt::Key_9));
    EXPECT_EQ(without[9].pane, Pane::sound);
    EXPECT_EQ(without[9].shortcut, QKeySequence(Qt::CTRL | Qt::Key_0));

    // Containers go in at index 9 and take Ctrl+0 with that position. Sound moves to index 10,
    // where no digit is left, so it stays in the menu without a shortcut.
    const auto with = paneMenuEntries(true, all);
    ASSERT_EQ(with.size(), 11u);
    EXPECT_EQ(with[9].pane, Pane::containers);
    EXPECT_EQ(with[9].shortcut, QKeySequence(Qt::CTRL | Qt::Key_0));
    EXPECT_EQ(with[10].pane, Pane::sound);
    EXPECT_TRUE(with[10].shortcut.isEmpty());

    // Panes the window cannot show yet are left out, and the menu with them.
    EXPECT_TRUE(paneMenuEntries(true, [](Pane) { return false; }).empty());
    QMenu menu;
    fillPaneMenu(&menu, {}, [](Pane) {});
    EXPECT_FALSE(menu.menuAction()->isVisible());
}

TEST(WindowVisibilityLevelTest, FollowsTheSurfaces)
{
    using V = Sampler::Visibility;
    struct Case {
        bool window, covered, panel, active;
        V level;
    };
    // A window counts in full only when it is shown, uncovered and active, whatever the panel
    // does. Shown and uncovered but inactive, it drops to the panel's level. A covered window
    // counts as no window at all, so the panel alone then decides between panel and hidden.
    const Case cases[] = {
        { true, false, false, true, V::window }, { true, false, true, true, V::window },
        { true, false, false, false, V::panel }, { true, true, true, true, V::panel },
        { true, true, false, true, V::hidden }, { false, false, true, false, V::panel },
        { false, false, false, true, V::hidden },
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowVisibility::level(c.window, c.covered, c.panel, c.active), c.level)
            << c.window << c.covered << c.panel << c.active;
}

TEST(StatusItemMenuTest, MenuGoesOverTheBusAsTheHostDrawsIt)
{
    StatusItemMenu menu;
    // No bus is behind this connection; the exporter's methods are called directly, as its bus
    // side would call them.
    DBusMenuExporter exporter(QDBusConnection(QString()), QStringLiteral("/MenuBar"), menu.menu());
    DBusMenuLayoutItem root;
    // In the dbusmenu protocol 0 is the root, a depth of -1 asks for all levels, and an empty list
    // of names asks for all properties.
    exporter.layout(0, -1, {}, root);
    ASSERT_EQ(root.children.size(), 3);
    EXPECT_EQ(root.children[0].properties.value("label").toString(), QStringLiteral("Settings…"));
    // No settings window yet: the item is there, disabled.
    EXPECT_EQ(root.children[0].properties.value("enabled"), QVariant(false));
    EXPECT_EQ(root.children[1].properties.value("type").toString(), QStringLiteral("separator"));
    EXPECT_EQ(root.children[2].properties.value("label").toString(), QStringLiteral("Quit Tarnel"));

    // A host reads the layout again when the revision grows, so enabling the item has to raise it.
    const uint before = exporter.revision();
    bool opened = false;
    menu.setOpenSettings([&opened] { opened = true; });
    EXPECT_GT(exporter.revision(), before);
    // The protocol takes an item as enabled unless told otherwise, so the property is left out
    // once it is true; an invalid value here means enabled.
    EXPECT_FALSE(exporter.property(1, QStringLiteral("enabled")).isValid());
    // An id that no item has is refused, while id 1, the settings entry, is accepted.
    EXPECT_FALSE(exporter.event(7, QStringLiteral("clicked")));
    EXPECT_TRUE(exporter.event(1, QStringLiteral("clicked")));
    // The action need only have run once the event loop has turned, not by the time event()
    // returns.
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened);
}

TEST(StatusItemMenuTest, AnUnknownItemOrPropertyIsAnsweredWithTheStandardError)
{
    test::TempDir dir;
    std::string address;
    const pid_t daemon = test::spawnPrivateBus(dir / "bus", address);
    if (daemon < 0)
        GTEST_SKIP() << "no dbus-daemon here";
    {
        // Two named connections make two peers on the private bus, so the question really travels
        // over it. Both live in this inner block so that they and the exporter are gone before the
        // names are disconnected.
        QDBusConnection host = QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("menu-host"));
        QDBusConnection caller
            = QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("menu-caller"));
        ASSERT_TRUE(host.isConnected() && caller.isConnected());
        StatusItemMenu menu;
        DBusMenuExporter exporter(host, QStringLiteral("/MenuBar"), menu.menu());
        DBusMenuLayoutItem root;
        exporter.layout(0, -1, {}, root);
        ASSERT_FALSE(root.children.isEmpty());
        // The id is read from the layout, not assumed; the last entry is Quit, whose label is
        // asked for at the end.
        const int known = root.children.back().id;

        auto ask = [&](int id, const QString& name) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                host.baseService(), QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                QStringLiteral("GetProperty"));
            call << id << name;
            // A blocking call would stop the very thread that has to produce the answer. The
            // rounds below sleep 5 ms each, so 4000 of them last at least the 20 seconds the call
            // is given.
            QDBusPendingCall pending = caller.asyncCall(call, 20000);
            // The exporter answers from this thread's event loop.
            for (int i = 0; i < 4000 && !pending.isFinished(); ++i) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                QThread::msleep(5);
            }
            return pending.reply();
        };
        struct Case {
            int id;
            const char* name;
        };
        // Three ways to miss: the root exists but has no label, 9999 is no item, and the last item
        // exists but has no such property. Each must come back as an error, not as an empty value.
        for (const Case& c : { Case { 0, "label" }, Case { 9999, "label" }, Case { known, "no-such-property" } }) {
            const QDBusMessage reply = ask(c.id, QString::fromUtf8(c.name));
            EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << c.id << " " << c.name;
            EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"))
                << reply.errorMessage().toStdString();
        }
        const QDBusMessage label = ask(known, QStringLiteral("label"));
        ASSERT_EQ(label.type(), QDBusMessage::ReplyMessage) << label.errorMessage().toStdString();
        // The protocol returns the property wrapped in a D-Bus variant, so it is unwrapped before
        // the text can be compared.
        EXPECT_EQ(label.arguments().value(0).value<QDBusVariant>().variant().toString(), QStringLiteral("Quit Tarnel"));
    }
    // Qt closes a connection only when its last copy is gone as well, hence after the block above
    // and before the daemon is stopped.
    QDBusConnection::disconnectFromBus(QStringLiteral("menu-host"));
    QDBusConnection::disconnectFromBus(QStringLiteral("menu-caller"));
    test::stopChild(daemon);
}

TEST(StatusNotifierItemTest, IconGoesAsArgbInNetworkOrder)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0x11, 0x22, 0x33, 0xff));
    image.setPixel(1, 0, qRgba(0, 0, 0, 0));
    const DBusImage converted = StatusNotifierItem::dbusImage(image);
    EXPECT_EQ(converted.width, 2);
    EXPECT_EQ(converted.height, 1);
    // Four bytes a pixel, alpha first: ff 11 22 33 for the first and four zeros for the
    // transparent second. On a little-endian machine QImage holds the first as 33 22 11 ff, so a
    // plain copy of its memory would fail here.
    EXPECT_EQ(converted.argb, QByteArray::fromHex("ff11223300000000"));
}

TEST(StatusNotifierItemTest, TellsTheStatusAreaOfNewImagesOnlyWhenTheyChanged)
{
    // Off the bus: what the item emits towards it is the same.
    StatusNotifierItem item(QDBusConnection(QStringLiteral("tarnel-no-bus")), QStringLiteral("tarnel"), nullptr);
    int icons = 0;
    QObject::connect(&item, &StatusNotifierItem::newIcon, [&icons] { ++icons; });
    auto image = [](QRgb colour, int width) {
        QImage out(width, 22, QImage::Format_ARGB32);
        out.fill(colour);
        return out;
    };
    // The expected number is a running total over all steps, not the signals of one step. Equal
    // images drawn afresh add nothing, so the comparison is by content. The fourth step keeps both
    // sizes and moves only a colour, from 0xff000000 to 0xff000001, and still counts. Going to no
    // images counts once, and staying there does not.
    const struct {
        const char* what;
        QList<QImage> icons;
        int newIcons; // so far
    } steps[] = {
        { "the first images", { image(0xff000000, 30), image(0xff000000, 60) }, 1 },
        { "the same images drawn again", { image(0xff000000, 30), image(0xff000000, 60) }, 1 },
        { "a new figure widens them", { image(0xff000000, 40), image(0xff000000, 80) }, 2 },
        { "one pixel changed", { image(0xff000000, 40), image(0xff000001, 80) }, 3 },
        { "one image", { image(0xff000000, 40) }, 4 },
        { "none", {}, 5 },
        { "none again", {}, 5 },
    };
    for (const auto& step : steps) {
        item.setIcons(step.icons);
        // Label and tooltip are set in every round to show that they add nothing to the count of
        // icon signals, even when the tooltip's text is new.
        item.setLabel(QStringLiteral("12%"), QStringLiteral("100%"));
        item.setToolTip(QStringLiteral("Tarnel"), QString::fromLatin1(step.what));
        EXPECT_EQ(icons, step.newIcons) << step.what;
        EXPECT_EQ(item.iconPixmap().size(), step.icons.size()) << step.what;
    }
    // The list was empty before, so the first call is a change and takes the total from 5 to 6;
    // the second brings an equal image and leaves it there.
    item.setIcon(image(0xff00ff00, 22));
    item.setIcon(image(0xff00ff00, 22));
    EXPECT_EQ(icons, 6) << "a single icon, set twice";
}

TEST(StatusNotifierItemTest, AnnouncesANewLabelOnlyWhereTheStatusAreaDrawsIt)
{
    StatusNotifierItem item(QDBusConnection(QStringLiteral("tarnel-no-bus")), QStringLiteral("tarnel"), nullptr);
    QStringList announced;
    QObject::connect(&item, &StatusNotifierItem::newLabel, [&announced](const QString& label, const QString&) {
        announced << label;
    });
    item.setLabel(QStringLiteral("12%"), QStringLiteral("100%"));
    item.setLabel(QStringLiteral("12%"), QStringLiteral("100%"));
    EXPECT_EQ(announced, QStringList { QStringLiteral("12%") }) << "drawn by default, once per change";
    item.setLabelDrawn(false);
    // The new text is stored although nothing is sent; the count stays at the one announcement
    // made before.
    item.setLabel(QStringLiteral("13%"), QStringLiteral("100%"));
    EXPECT_EQ(announced.size(), 1) << "not drawn: not announced";
    EXPECT_EQ(item.label(), QStringLiteral("13%")) << "but read as it is";
    // Switching drawing back on announces by itself, with no further setLabel, so the status area
    // does not go on showing 12% when the label is 13%.
    item.setLabelDrawn(true);
    EXPECT_EQ(announced.last(), QStringLiteral("13%")) << "drawn again: the label of the moment";
}

TEST(SingleInstanceTest, OpenTakesOnlyExistingLocalFolders)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir / "My Site");
    std::filesystem::create_directories(dir / "b");
    dir.write("file.txt", "x");
    const QString base = QUrl::fromLocalFile(QString::fromStdString(dir.path().string())).toString();
    // Two of the eight survive, in their order: "My%20Site" is decoded to "My Site", and "/a/../b"
    // is reduced to "/b" although no folder a exists. The others fall out for a web address,
    // another host, an encoded null byte (twice), a missing folder and a plain file.
    const QStringList uris { base + QStringLiteral("/My%20Site"), QStringLiteral("https://example.com/x"),
        QStringLiteral("file://otherhost/srv"), base + QStringLiteral("/a/../b"), QStringLiteral("file:///%00etc"),
        base + QStringLiteral("/b%00/x"), base + QStringLiteral("/missing"), base + QStringLiteral("/file.txt") };
    const QString root = QString::fromStdString(dir.path().string());
    EXPECT_EQ(SingleInstance::localPaths(uris), (QStringList { root + QStringLiteral("/My Site"), root + QStringLiteral("/b") }));
}

// Without a bus the lock decides, and only in a folder of this user's that no
// one else can write and no link leads to: a lock someone else planted there
// could keep Tarnel from starting, or make it write where they chose.
TEST(SingleInstanceTest, TheLockIsTakenOnlyInAPrivateFolder)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir / "elsewhere");
    // The umask limits the mode a new folder gets, so the write permission for others is set by a
    // separate chmod.
    std::filesystem::create_directories(dir / "shared");
    ::chmod((dir / "shared").c_str(), 0777);
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "linked");
    std::filesystem::create_directories(dir / "planted");
    // The link's target does not exist. Opening the lock through it with leave to create would
    // make the file "victim", which is looked for at the end.
    std::filesystem::create_symlink(dir / "victim", dir / "planted" / "instance.lock");
    struct Case {
        const char* name;
        std::filesystem::path folder;
        SingleInstance::Outcome outcome;
    };
    const std::vector<Case> cases {
        { "a folder it makes", dir / "made", SingleInstance::Outcome::first },
        { "a folder others may write", dir / "shared", SingleInstance::Outcome::failed },
        { "a link to a folder", dir / "linked", SingleInstance::Outcome::failed },
        { "a lock that is a link", dir / "planted", SingleInstance::Outcome::failed },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a connected bus there is no name to own, so the outcome rests on the lock folder
        // alone.
        SingleInstance instance(QDBusConnection(QStringLiteral("no-bus")), QString::fromStdString(c.folder.string()));
        EXPECT_EQ(instance.claim({}), c.outcome);
    }
    // Failing is not enough: a refused claim must also have written nothing through either link.
    EXPECT_FALSE(std::filesystem::exists(dir / "victim"));
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere" / "instance.lock"));
}

// The first instance is found from another session bus, or from none: a second
// process there must end rather than run beside it.
TEST(SingleInstanceTest, AProcessOutsideTheFirstOnesBusDoesNotStartASecondInstance)
{
    test::TempDir dir;
    std::string firstAddress;
    std::string otherAddress;
    const pid_t firstBus = test::spawnPrivateBus(dir / "first-bus", firstAddress);
    const pid_t otherBus = test::spawnPrivateBus(dir / "other-bus", otherAddress);
    // One daemon may have started although the other did not, so both are handed to stopChild
    // before the test is skipped.
    if (firstBus < 0 || otherBus < 0) {
        test::stopChild(firstBus);
        test::stopChild(otherBus);
        GTEST_SKIP() << "no dbus-daemon here";
    }
    const QString lockDir = QString::fromStdString((dir / "runtime" / "tarnel").string());
    // Only the parent is made here; the lock folder inside it is left for the first claim to
    // create.
    std::filesystem::create_directories(dir / "runtime");
    {
        QDBusConnection first = QDBusConnection::connectToBus(QString::fromStdString(firstAddress), QStringLiteral("one"));
        QDBusConnection sameBus
            = QDBusConnection::connectToBus(QString::fromStdString(firstAddress), QStringLiteral("two"));
        QDBusConnection otherBusConnection
            = QDBusConnection::connectToBus(QString::fromStdString(otherAddress), QStringLiteral("three"));
        ASSERT_TRUE(first.isConnected() && sameBus.isConnected() && otherBusConnection.isConnected());

        SingleInstance instance(first, lockDir);
        ASSERT_EQ(instance.claim({}), SingleInstance::Outcome::first);
        // On this bus the name is still free, so only the lock tells that another instance runs.
        // It can be detected but not reached from here, hence "running" and not "forwarded".
        SingleInstance elsewhere(otherBusConnection, lockDir);
        EXPECT_EQ(elsewhere.claim({ QStringLiteral("/srv") }), SingleInstance::Outcome::running);
        SingleInstance noBus(QDBusConnection(QStringLiteral("no-bus")), lockDir);
        EXPECT_EQ(noBus.claim({}), SingleInstance::Outcome::running);

        // On the first one's own bus a later process still hands its request over.
        QStringList opened;
        QObject::connect(&instance, &SingleInstance::openRequested, [&](const QStringList& paths) { opened = paths; });
        const QString folder = QString::fromStdString(dir.path().string());
        // The call blocks until the first one answers, so the later process asks from a thread.
        SingleInstance::Outcome forwarded = SingleInstance::Outcome::failed;
        // The lambda writes to locals of this block by reference, so the thread has to be finished
        // before they are read or go out of scope.
        QThread* answering = QThread::create([&] {
            SingleInstance later(sameBus, lockDir);
            forwarded = later.claim({ folder });
        });
        answering->start();
        QElapsedTimer waited;
        waited.start();
        // Pumping the loop lets the first instance answer the call. The 10 seconds bound only the
        // pumping; wait() below still joins the thread.
        while (!answering->isFinished() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Deleting a QThread that is still running aborts the program, so it is joined first,
        // which also makes the outcome readable here.
        answering->wait();
        delete answering;
        // Takes up what is still queued for this thread, so that the paths have arrived before
        // they are compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(forwarded, SingleInstance::Outcome::forwarded);
        EXPECT_EQ(opened, QStringList { folder });
        // The name on the other bus was given back: nothing there claims to be Tarnel.
        EXPECT_FALSE(otherBusConnection.interface()->isServiceRegistered(QString::fromLatin1(SingleInstance::ServiceName)));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("one"));
    QDBusConnection::disconnectFromBus(QStringLiteral("two"));
    QDBusConnection::disconnectFromBus(QStringLiteral("three"));
    test::stopChild(firstBus);
    test::stopChild(otherBus);
}

TEST(ActivationCoalescerTest, AFloodOfClicksMakesAtMostOneChangePerFrame)
{
    struct Case {
        int clicks;
        int toggles;
    };
    // Each pair of clicks cancels out: 2000 leave nothing to do and 2001 leave one change. The
    // clicks are added without returning to the event loop, so they all land in one group.
    for (const Case c : { Case { 2000, 0 }, Case { 2001, 1 }, Case { 1, 1 } }) {
        ActivationCoalescer coalescer;
        int toggles = 0;
        QObject::connect(&coalescer, &ActivationCoalescer::activated, [&](QPoint) { ++toggles; });
        for (int i = 0; i < c.clicks; ++i)
            coalescer.add(QPoint(i, 0));
        // The change is announced from the event loop, so it is pumped for 200 ms. The full time
        // is used even after a first signal, so that a surplus one would be counted too.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(toggles, c.toggles) << c.clicks << " clicks";
    }
    // Clicks a frame apart each count.
    ActivationCoalescer coalescer;
    int toggles = 0;
    QObject::connect(&coalescer, &ActivationCoalescer::activated, [&](QPoint) { ++toggles; });
    // Pumping for 100 ms after each click closes its group before the next one comes. Three groups
    // of one click give three changes, where a single group of three would give one.
    for (int i = 0; i < 3; ++i) {
        coalescer.add(QPoint());
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(toggles, 3);
}

} // namespace
} // namespace tarnel
