// Real pointer moves on a display of the test's own (Xvfb), driven with xdotool: the test
// program runs itself again on that display for the part that needs a real window system.
#include "app/AppModel.h"
#include "support/OwnDisplay.h"
#include "support/Spawn.h"
#include "ui/hover/HoverCards.h"
#include "ui/hover/MenuTracking.h"
#include "ui/hover/StableOrder.h"
#include "ui/kit/LineText.h"
#include "ui/panel/MenuBarPanel.h"
#include "ui/panel/PanelFixture.h"
#include "ui/projects/PanelServerRow.h"
#include "ui/projects/PanelServers.h"
#include "ui/projects/ProjectSamples.h"

#include "ui/hover/WaitFor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

using namespace tarnel;
using tarnel::test::waitFor;

namespace {

// Limits only a hung program reaches: under the sanitizers on a loaded machine a
// start or a round trip to the X server can take many seconds.
const int Patience = 30000;

void pointerTo(QPoint point)
{
    test::runQuiet({ "/usr/bin/xdotool", "mousemove", std::to_string(point.x()), std::to_string(point.y()) });
}

} // namespace

// The part that runs on the display: skipped unless the test below started it.
TEST(HoverPointerTest, OnDisplay)
{
    if (!test::onOwnDisplay())
        GTEST_SKIP() << "runs only on the display the pointer test starts";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    AppModel model(AppModel::Environment {});
    QWidget window;
    window.setGeometry(50, 50, 300, 200);
    auto* layout = new QVBoxLayout(&window);
    auto* name = new QLabel("Editor");
    layout->addWidget(name);
    layout->addStretch();
    AppUsage app;
    app.identity.id = "editor";
    app.identity.name = "Editor";
    app.identity.kind = AppIdentity::Kind::tool;
    auto* source = attachHoverCard(name, model, AppHoverSubject { app });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }, Patience));

    // Resting on the name opens the card. The pointer starts in the window but off the
    // name, so the rest begins only once it lands there, however slow the moves are. The
    // label stretches across the window; its text is what counts.
    const QPoint centre = name->mapToGlobal(shownNameArea(name).center());
    const QPoint offName = window.mapToGlobal(QPoint(150, 180));
    ASSERT_FALSE(name->geometry().contains(name->parentWidget()->mapFromGlobal(offName)));
    pointerTo(offName);
    ASSERT_TRUE(waitFor([&] { return QCursor::pos() == offName; }, Patience));
    pointerTo(centre);
    QElapsedTimer rest;
    rest.start();
    ASSERT_TRUE(waitFor([&] { return source->cardWindow() && source->cardWindow()->isVisible(); }, Patience));
    EXPECT_GE(rest.elapsed(), 500);
    EXPECT_TRUE(HoverDetailsCenter::shared().holdsOrder());

    // Leaving the name and the card closes it.
    pointerTo(QPoint(5, 700));
    ASSERT_TRUE(waitFor([&] { return !HoverDetailsCenter::shared().shownID(); }, Patience));
    EXPECT_TRUE(waitFor([&] { return !source->cardWindow(); }, Patience));

    // An open menu holds a list's order; it springs back once the menu is gone.
    StableOrder<std::string> order;
    order.grace = 0.1;
    auto identity = [](const std::string& row) { return row; };
    using Rows = std::vector<std::string>;
    order.apply(Rows { "a", "b", "c" }, MenuTracking::shared().isOpen(), identity);
    QMenu menu;
    menu.addAction("Quit");
    menu.popup(window.mapToGlobal(QPoint(20, 60)));
    ASSERT_TRUE(waitFor([&] { return MenuTracking::shared().isOpen(); }, Patience));
    EXPECT_EQ(order.apply(Rows { "c", "b", "a" }, MenuTracking::shared().isOpen(), identity), (Rows { "a", "b", "c" }));
    test::runQuiet({ "/usr/bin/xdotool", "key", "Escape" });
    ASSERT_TRUE(waitFor([&] { return !MenuTracking::shared().isOpen(); }, Patience));
    order.apply(Rows { "c", "b", "a" }, MenuTracking::shared().isOpen(), identity);
    EXPECT_TRUE(waitFor([&] { return order.released() == 1; }, Patience));
    EXPECT_EQ(order.apply(Rows { "c", "b", "a" }, MenuTracking::shared().isOpen(), identity), (Rows { "c", "b", "a" }));
}

// The first rest of a fresh program, on a server row of the panel open at the screen's right
// edge: the card shows, whole on the screen, beside the panel rather than under it.
TEST(HoverPointerTest, ServerRowOnDisplay)
{
    if (!test::onOwnDisplay())
        GTEST_SKIP() << "runs only on the display the pointer test starts";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    registerServersTab();
    panelfixture::PanelWorld world;
    Snapshot snapshot = panelfixture::busySnapshot();
    snapshot.projects = { test::project("/home/dev/src/very-long-project-name-for-the-shop-frontend",
        "very-long-project-name-for-the-shop-frontend", { test::process(4242, "node", 180ull << 20, { 5173 }) }) };
    world.show(snapshot);
    world.model->setPanelTab(Pane::projects);
    const QPoint outside(300, 600);
    pointerTo(outside);
    ASSERT_TRUE(waitFor([&] { return QCursor::pos() == outside; }, Patience));

    MenuBarPanel panel(*world.model, *world.preferences);
    panel.openAt(QPoint(1010, 0));
    ASSERT_TRUE(waitFor([&] { return panel.isVisible() && QGuiApplication::applicationState() == Qt::ApplicationActive; },
        Patience));
    const auto rows = panel.findChildren<PanelServerRow*>();
    ASSERT_EQ(rows.size(), 1);
    QWidget* name = rows[0]->findChild<LineText*>();
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(waitFor([&] { return !name->visibleRegion().isEmpty(); }, Patience));

    // Into the panel and onto the name as a hand moves, then still.
    const QPoint target = name->mapToGlobal(QPoint(12, name->height() / 2));
    for (int step = 1; step <= 8; ++step)
        pointerTo(outside + (target - outside) * step / 8);
    ASSERT_TRUE(waitFor([&] { return QCursor::pos() == target; }, Patience));
    const auto shownCard = [] {
        const HoverAnchorPtr shown = HoverDetailsCenter::shared().shown();
        return shown && shown->cardView ? shown->cardView->window() : nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return shownCard() && shownCard()->isVisible(); }, Patience));
    const QRect card = shownCard()->frameGeometry();
    const QRect area = panel.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(card)) << card.x() << "," << card.y() << " " << card.width() << "x" << card.height();
    EXPECT_FALSE(card.intersects(panel.frameGeometry()));
    EXPECT_LE(panel.frameGeometry().left() - card.right(), 12) << "the card should lie beside the panel";
    panel.closePanel();
}

TEST(HoverPointerTest, FirstRestOnAPanelServerRowShowsItsCardBesideThePanel)
{
    if (test::onOwnDisplay())
        GTEST_SKIP() << "the display side runs the other test";
    if (auto missing = test::ownDisplayMissing({ "/usr/bin/xdotool" }))
        GTEST_SKIP() << *missing;
    test::runOnOwnDisplay("HoverPointerTest.ServerRowOnDisplay");
}

TEST(HoverPointerTest, CardOpensOnRestClosesOnLeaveAndAMenuHoldsAList)
{
    if (test::onOwnDisplay())
        GTEST_SKIP() << "the display side runs the other test";
    if (auto missing = test::ownDisplayMissing({ "/usr/bin/xdotool" }))
        GTEST_SKIP() << *missing;
    test::runOnOwnDisplay("HoverPointerTest.OnDisplay");
}
