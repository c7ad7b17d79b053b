// The panel and the hover cards on a plain X11 screen: drawn opaque and square while no
// compositing manager runs, translucent with rounded corners once one owns the screen's
// _NET_WM_CM_Sn selection. Runs on an X display of the test's own.
#include "app/AppModel.h"
#include "platform/desktop/Compositing.h"
#include "support/OwnDisplay.h"
#include "ui/hover/HoverCards.h"
#include "ui/hover/HoverDetailsCenter.h"
#include "ui/kit/Palette.h"
#include "ui/panel/MenuBarPanel.h"
#include "ui/panel/PanelFixture.h"

#include "ui/hover/WaitFor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace tarnel;
using namespace tarnel::panelfixture;
using tarnel::test::waitFor;

namespace {

const int Patience = 30000;

// A compositing manager as far as other programs can tell: a window of another client that owns
// the screen's _NET_WM_CM_Sn selection. Closing the connection gives the selection up.
class CompositorStandIn {
public:
    CompositorStandIn()
    {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&screens);
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(m_connection,
                xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr),
            &std::free);
        if (!atom)
            return;
        xcb_set_selection_owner(m_connection, window, atom->atom, XCB_CURRENT_TIME);
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, atom->atom), nullptr),
            &std::free);
        m_owns = owner && owner->owner == window;
    }
    ~CompositorStandIn() { xcb_disconnect(m_connection); }
    CompositorStandIn(const CompositorStandIn&) = delete;
    CompositorStandIn& operator=(const CompositorStandIn&) = delete;
    bool owns() const { return m_owns; }

private:
    xcb_connection_t* m_connection = nullptr;
    bool m_owns = false;
};

// What the screen shows at a point: the windows as the X server drew them, black where a
// transparent pixel has no compositor to blend it.
QColor screenPixel(QPoint global)
{
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1);
    return shot.isNull() ? QColor() : shot.toImage().pixelColor(0, 0);
}

bool near(const QColor& a, const QColor& b)
{
    return a.isValid() && std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
        && std::abs(a.blue() - b.blue()) <= 3;
}

// Just inside each corner of a window: where rounded corners leave transparent pixels.
std::vector<QPoint> insideCorners(const QWidget* window)
{
    const QRect frame = window->geometry();
    return { frame.topLeft() + QPoint(2, 2), frame.topRight() + QPoint(-2, 2), frame.bottomLeft() + QPoint(2, -2),
        frame.bottomRight() + QPoint(-2, -2) };
}

// A card shown for `name` by a controller of its own whose pointer rests on the name.
struct ShownCard {
    double now = 100;
    std::unique_ptr<HoverDetailsCenter> center;
    HoverSource* source = nullptr;

    ShownCard(QLabel* name, AppModel& model)
    {
        HoverEnvironment env;
        env.now = [this] { return now; };
        env.pointer = [name] { return name->mapToGlobal(shownNameArea(name).center()); };
        env.applicationActive = [] { return true; };
        env.windowAt = [name](QPoint) { return name->window(); };
        env.setTicking = [](bool) { };
        center = std::make_unique<HoverDetailsCenter>(env);
        AppUsage app;
        app.identity.id = "editor";
        app.identity.name = "Editor";
        app.identity.kind = AppIdentity::Kind::tool;
        source = new HoverSource(name, model, AppHoverSubject { app }, {}, *center);
        center->hover(source->anchor());
        center->tick();
        now += 2;
        center->tick();
    }
    // The source goes first: it takes its anchor back from the controller.
    ~ShownCard() { delete source; }
    ShownCard(const ShownCard&) = delete;
    ShownCard& operator=(const ShownCard&) = delete;
    QWidget* window() const { return source->cardWindow(); }
};

} // namespace

// The part that runs on the display: skipped unless the test below started it.
TEST(Compositing, OnDisplay)
{
    if (!test::onOwnDisplay())
        GTEST_SKIP() << "runs only on the display the compositing test starts";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    PanelWorld world;
    world.show(busySnapshot());
    QWidget window;
    window.setGeometry(40, 300, 300, 120);
    auto* name = new QLabel(QStringLiteral("Editor"));
    (new QVBoxLayout(&window))->addWidget(name);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.isVisible() && name->visibleRegion().boundingRect() == name->rect(); }, Patience));

    // A bare X server: no compositor, so every corner shows the window's own background.
    ASSERT_FALSE(screenComposites());
    {
        MenuBarPanel panel(*world.model, *world.preferences);
        EXPECT_FALSE(panel.testAttribute(Qt::WA_TranslucentBackground));
        panel.openAt(QPoint(1000, 0));
        ASSERT_TRUE(waitFor([&] { return panel.isVisible(); }, Patience));
        const QColor background = Palette::windowBackground().resolve(&panel);
        for (QPoint corner : insideCorners(&panel))
            EXPECT_TRUE(waitFor([&] { return near(screenPixel(corner), background); }, Patience))
                << "panel corner " << corner.x() << "," << corner.y() << " shows "
                << screenPixel(corner).name().toStdString() << ", not " << background.name().toStdString();
        panel.closePanel();

        ShownCard card(name, *world.model);
        ASSERT_NE(card.window(), nullptr);
        EXPECT_FALSE(card.window()->testAttribute(Qt::WA_TranslucentBackground));
        ASSERT_TRUE(waitFor([&] { return card.window()->isVisible(); }, Patience));
        const QColor cardBackground = Palette::cardBackground().resolve(card.window());
        for (QPoint corner : insideCorners(card.window()))
            EXPECT_TRUE(waitFor([&] { return near(screenPixel(corner), cardBackground); }, Patience))
                << "card corner " << corner.x() << "," << corner.y() << " shows "
                << screenPixel(corner).name().toStdString() << ", not " << cardBackground.name().toStdString();
        card.center->close();
    }

    // With a compositing manager the same windows are translucent, for their rounded corners.
    CompositorStandIn compositor;
    ASSERT_TRUE(compositor.owns());
    ASSERT_TRUE(screenComposites());
    MenuBarPanel panel(*world.model, *world.preferences);
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
    ShownCard card(name, *world.model);
    ASSERT_NE(card.window(), nullptr);
    EXPECT_TRUE(card.window()->testAttribute(Qt::WA_TranslucentBackground));
    card.center->close();
}

TEST(Compositing, ThePanelAndCardsAreOpaqueAndSquareWithoutACompositor)
{
    if (test::onOwnDisplay())
        GTEST_SKIP() << "the display side runs the other test";
    if (auto missing = test::ownDisplayMissing())
        GTEST_SKIP() << *missing;
    test::runOnOwnDisplay("Compositing.OnDisplay");
}
