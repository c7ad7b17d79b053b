#include "app/LaunchOptions.h"
#include "shell/PaneMenu.h"
#include "shell/StatusItemMenu.h"
#include "app/WindowVisibility.h"
#include "platform/desktop/DBusMenuExporter.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/StatusNotifierItem.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QMenu>

#include <map>

namespace tarnel {
namespace {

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

TEST(LaunchOptionsTest, DisplayNeedsANonEmptyVariable)
{
    EXPECT_FALSE(hasDisplay(environmentOf({})));
    EXPECT_FALSE(hasDisplay(environmentOf({ { "DISPLAY", "" } })));
    EXPECT_TRUE(hasDisplay(environmentOf({ { "DISPLAY", ":0" } })));
    EXPECT_TRUE(hasDisplay(environmentOf({ { "WAYLAND_DISPLAY", "wayland-0" } })));
}

TEST(PaneMenuTest, ShortcutsFollowThePositionOfTheOfferedPanes)
{
    const auto all = [](Pane) { return true; };
    const auto without = paneMenuEntries(false, all);
    ASSERT_EQ(without.size(), 10u);
    EXPECT_EQ(without[0].title, "Overview");
    EXPECT_EQ(without[0].shortcut, QKeySequence(Qt::CTRL | Qt::Key_1));
    EXPECT_EQ(without[8].pane, Pane::projects);
    EXPECT_EQ(without[8].shortcut, QKeySequence(Qt::CTRL | Qt::Key_9));
    EXPECT_EQ(without[9].pane, Pane::sound);
    EXPECT_EQ(without[9].shortcut, QKeySequence(Qt::CTRL | Qt::Key_0));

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
    DBusMenuExporter exporter(QDBusConnection(QString()), QStringLiteral("/MenuBar"), menu.menu());
    DBusMenuLayoutItem root;
    exporter.layout(0, -1, {}, root);
    ASSERT_EQ(root.children.size(), 3);
    EXPECT_EQ(root.children[0].properties.value("label").toString(), QStringLiteral("Settings…"));
    // No settings window yet: the item is there, disabled.
    EXPECT_EQ(root.children[0].properties.value("enabled"), QVariant(false));
    EXPECT_EQ(root.children[1].properties.value("type").toString(), QStringLiteral("separator"));
    EXPECT_EQ(root.children[2].properties.value("label").toString(), QStringLiteral("Quit Tarnel"));

    const uint before = exporter.revision();
    bool opened = false;
    menu.setOpenSettings([&opened] { opened = true; });
    EXPECT_GT(exporter.revision(), before);
    EXPECT_FALSE(exporter.property(1, QStringLiteral("enabled")).isValid());
    EXPECT_FALSE(exporter.event(7, QStringLiteral("clicked")));
    EXPECT_TRUE(exporter.event(1, QStringLiteral("clicked")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened);
}

TEST(StatusNotifierItemTest, IconGoesAsArgbInNetworkOrder)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0x11, 0x22, 0x33, 0xff));
    image.setPixel(1, 0, qRgba(0, 0, 0, 0));
    const DBusImage converted = StatusNotifierItem::dbusImage(image);
    EXPECT_EQ(converted.width, 2);
    EXPECT_EQ(converted.height, 1);
    EXPECT_EQ(converted.argb, QByteArray::fromHex("ff11223300000000"));
}

TEST(SingleInstanceTest, OpenTakesOnlyLocalFiles)
{
    const QStringList uris { QStringLiteral("file:///home/u/My%20Site"), QStringLiteral("https://example.com/x"),
        QStringLiteral("file://otherhost/srv"), QStringLiteral("file:///srv/a/../b") };
    EXPECT_EQ(SingleInstance::localPaths(uris), (QStringList { QStringLiteral("/home/u/My Site"), QStringLiteral("/srv/b") }));
}

} // namespace
} // namespace tarnel
