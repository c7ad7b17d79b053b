#include "app/AppModelFixture.h"
#include "shell/MainWindow.h"
#include "shell/MainWindowView.h"
#include "shell/PaneRegistration.h"
#include "ui/main/Confirmations.h"
#include "ui/main/ExportMenu.h"
#include "ui/main/MainPanes.h"
#include "ui/main/MainTestSupport.h"
#include "ui/main/MainView.h"
#include "ui/main/PaneBar.h"
#include "ui/main/WelcomeView.h"
#include "ui/kit/StatusBanner.h"
#include "ui/panel/MenuBarPanel.h"
#include "ui/panel/PanelPages.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace tarnel::test {
namespace {

// These run on a real X server (ctest starts them under xvfb-run); elsewhere they skip.
class UnderX11 : public AppModelFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server";
        registerBuiltInPanes();
    }
};

// At its smallest, with the note of a session without a status area, the window still
// holds the whole view: nothing of a pane is cut at the bottom.
TEST_F(AppModelFixture, TheSmallestWindowHoldsTheWholeView)
{
    registerBuiltInPanes();
    MainWindow window;
    auto* view = installMainView(window, *model, *prefs);
    window.setNoStatusAreaNoteShown(true);
    window.show();
    window.resize(window.minimumSize());
    QApplication::processEvents();
    QWidget* central = window.centralWidget();
    ASSERT_EQ(window.size(), window.minimumSize());
    EXPECT_LE(view->mapTo(central, QPoint(0, view->height())).y(), central->height());
}

TEST_F(UnderX11, ShowingMinimisingAndClosingReachTheModel)
{
    MainWindow window;
    auto* view = installMainView(window, *model, *prefs);
    (void)view;
    EXPECT_FALSE(model->windowVisible());
    window.show();
    EXPECT_TRUE(waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    EXPECT_TRUE(model->windowVisible());
    EXPECT_FALSE(model->windowOccluded());
    // The re-check half a second later keeps a shown window uncovered.
    waitFor([] { return false; }, 700);
    EXPECT_FALSE(model->windowOccluded());

    // What a window manager does to a window it minimises or moves to another
    // workspace: it unmaps it, and the window is no longer exposed.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11);
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_unmap_window(connection, id);
    xcb_flush(connection);
    EXPECT_TRUE(waitFor([&] { return model->windowOccluded(); }));
    EXPECT_TRUE(model->windowVisible());
    xcb_map_window(connection, id);
    xcb_flush(connection);
    EXPECT_TRUE(waitFor([&] { return !model->windowOccluded(); }));

    window.close();
    EXPECT_TRUE(waitFor([&] { return !model->windowVisible(); }));
}

// The frame a window leaves behind brings the next run's window back maximised, or at its
// size when it was not; a frame that cannot be read keeps the default size.
TEST_F(UnderX11, TheWindowFrameOutlivesTheWindow)
{
    QByteArray normal;
    QByteArray maximised;
    {
        MainWindow window;
        window.show();
        window.resize(1000, 700);
        EXPECT_TRUE(waitFor([&] { return window.size() == QSize(1000, 700); }));
        normal = window.frame();
        int settled = 0;
        QObject::connect(&window, &MainWindow::frameSettled, [&] { ++settled; });
        window.showMaximized();
        EXPECT_TRUE(window.isMaximized());
        maximised = window.frame();
        window.hide();
        EXPECT_GE(settled, 1) << "hiding keeps the frame at once";
    }
    MainWindow again;
    again.restoreFrame(maximised);
    EXPECT_TRUE(again.isMaximized());
    MainWindow sized;
    sized.restoreFrame(normal);
    EXPECT_FALSE(sized.isMaximized());
    EXPECT_EQ(sized.size(), QSize(1000, 700));
    MainWindow unreadable;
    unreadable.restoreFrame(QByteArray("not a frame"));
    EXPECT_EQ(unreadable.size(), QSize(1120, 800));
}

// The first-run sheet, raised as the window is shown, maps after the window, so
// it lies above it, belongs to it and holds the keyboard.
TEST_F(UnderX11, TheWelcomeOpensAboveItsWindowAndTakesTheFocus)
{
    ASSERT_FALSE(prefs->hasSeenWelcome());
    MainWindow window;
    installMainView(window, *model, *prefs);
    window.show();
    WelcomeView* welcome = nullptr;
    ASSERT_TRUE(waitFor([&] {
        welcome = window.findChild<WelcomeView*>();
        return welcome && welcome->windowHandle() && welcome->windowHandle()->isExposed();
    }));
    EXPECT_TRUE(window.windowHandle()->isExposed());
    EXPECT_EQ(welcome->windowHandle()->transientParent(), window.windowHandle());

    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11);
    xcb_connection_t* connection = x11->connection();
    const auto main = static_cast<xcb_window_t>(window.winId());
    const auto sheet = static_cast<xcb_window_t>(welcome->winId());
    // What a window manager reads: the sheet is transient for the window.
    auto* transient = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, sheet, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr);
    ASSERT_TRUE(transient);
    ASSERT_EQ(xcb_get_property_value_length(transient), 4);
    EXPECT_EQ(*static_cast<xcb_window_t*>(xcb_get_property_value(transient)), main);
    free(transient);
    // Stacked above the window: the root's children come bottom to top.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    ASSERT_TRUE(tree);
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    const auto at = [&](xcb_window_t id) { return int(std::find(children, children + count, id) - children); };
    EXPECT_LT(at(main), count);
    EXPECT_LT(at(sheet), count);
    EXPECT_GT(at(sheet), at(main));
    free(tree);
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == welcome; }));
    welcome->getStarted();
}

TEST_F(UnderX11, ARequestFiledWithTheWindowClosedShowsItsOwnDialogAtOnce)
{
    MainWindow window;
    auto* view = installMainView(window, *model, *prefs);
    AppUsage app = appNamed("org.example.Editor", 0.1);
    app.identity.name = "Editor";
    model->setQuitRequest(QuitRequest::app(app));
    QMessageBox* box = view->confirmations()->quitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->parentWidget(), nullptr);
    EXPECT_TRUE(waitFor([&] { return box->windowHandle() && box->windowHandle()->isExposed(); }));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("Quit Editor?"));
    pressKey(box, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !model->quitRequest(); }));

    // With the window on screen the box belongs to the window.
    window.show();
    EXPECT_TRUE(waitFor([&] { return window.windowHandle()->isExposed(); }));
    model->setQuitRequest(QuitRequest::app(app));
    ASSERT_TRUE(view->confirmations()->quitBox());
    EXPECT_EQ(view->confirmations()->quitBox()->parentWidget(), &window);
    model->setQuitRequest(std::nullopt);
}

TEST_F(UnderX11, PaneBarFormDependsOnTheWidthAloneNotOnTheWayThere)
{
    MainWindow window;
    auto* view = installMainView(window, *model, *prefs);
    auto* exportMenu = window.findChild<ExportMenu*>();
    ASSERT_TRUE(exportMenu);
    window.resize(1400, 800);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    ASSERT_TRUE(waitFor([&] { return view->width() >= 1300; }));
    EXPECT_FALSE(view->paneBar()->compact());
    EXPECT_TRUE(view->paneBar()->isVisibleTo(&window));

    // One large step down, as a window manager's maximise-restore or a tiling key makes it.
    for (int width : { 880, 960 }) {
        SCOPED_TRACE(width);
        window.resize(1400, 800);
        ASSERT_TRUE(waitFor([&] { return view->width() >= 1300 && !view->paneBar()->compact(); }));
        window.resize(width, 800);
        ASSERT_TRUE(waitFor([&] { return view->width() <= width; }));
        EXPECT_TRUE(waitFor([&] {
            return view->paneBar()->compact() && view->paneBar()->isVisibleTo(&window) && exportMenu->isVisibleTo(&window);
        })) << "compact " << view->paneBar()->compact() << ", bar shown " << view->paneBar()->isVisibleTo(&window)
            << ", export shown " << exportMenu->isVisibleTo(&window);
        // The whole bar lies inside the window.
        const QRect bar(view->paneBar()->mapTo(&window, QPoint(0, 0)), view->paneBar()->size());
        EXPECT_TRUE(window.rect().contains(bar));
        EXPECT_GE(view->paneBar()->width(), view->paneBar()->sizeHint().width());
    }
}

// Records every window other than the panel that comes on screen.
class StrayWindows : public QObject {
public:
    StrayWindows() { qApp->installEventFilter(this); }
    ~StrayWindows() override { qApp->removeEventFilter(this); }
    std::vector<QString> shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && widget && widget->isWindow() && widget != MenuBarPanel::current()
            && !widget->inherits("QToolTip") && !widget->inherits("QTipLabel"))
            shown.push_back(QString::fromUtf8(widget->metaObject()->className()));
        return false;
    }
};

TEST_F(UnderX11, EveryPanelTabKeepsThePanelOnScreenWithTheConnectionMeasured)
{
    static bool registered = false;
    if (!registered) {
        registerPanesAndPages();
        registered = true;
    }
    prefs->setMeasureConnection(true);
    auto host = createMenuBarPanel(*model, *prefs);
    // The panel is made when it first opens.
    EXPECT_FALSE(MenuBarPanel::current());
    EXPECT_FALSE(host->isPanelOpen());
    host->closePanel();
    StrayWindows strays;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Opened from the right end of a top bar, as a status area there anchors it.
    host->openPanel(QPoint(available.right(), available.top()));
    MenuBarPanel* panel = MenuBarPanel::current();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitFor([&] { return panel->windowHandle() && panel->windowHandle()->isExposed(); }));

    for (Pane tab : panelTabs(model->dockerInstalled())) {
        SCOPED_TRACE(std::string(paneTitle(tab)));
        model->setPanelTab(tab);
        const int width = panelWidth(tab, 1.0);
        EXPECT_TRUE(waitFor([&] { return panel->width() == width && panel->geometry().right() == available.right(); }))
            << panel->geometry().x() << "+" << panel->geometry().width();
        EXPECT_TRUE(panel->isVisible());
        EXPECT_TRUE(panel->windowHandle()->isExposed());
        EXPECT_TRUE(available.contains(panel->geometry()));
    }
    EXPECT_TRUE(strays.shown.empty()) << strays.shown.front().toStdString();

    // Back on the network tab, closed and opened again: the panel comes back.
    model->setPanelTab(Pane::network);
    host->closePanel();
    EXPECT_TRUE(waitFor([&] { return !panel->isVisible(); }));
    host->openPanel(QPoint(available.right(), available.top()));
    EXPECT_TRUE(waitFor([&] { return panel->windowHandle() && panel->windowHandle()->isExposed(); }));
    EXPECT_TRUE(host->isPanelOpen());
    host->closePanel();
}

// Mapped, the window shows its own drawing from the first moment: before the program has
// handled a single event after showing it (so before its first paint), what the server fills
// the window with is the window drawn beforehand, not what lay beneath it.
TEST_F(UnderX11, TheWindowMapsShowingItsDrawingBeforeItsFirstPaint)
{
    MainWindow window;
    auto* view = new QWidget;
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    const QColor drawn(0x12, 0x9a, 0x56);
    palette.setColor(QPalette::Window, drawn);
    view->setPalette(palette);
    window.setMainView(view);
    window.bringForward();

    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11);
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_flush(connection);
    // Only the server is asked from here on; the program's event loop does not run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool viewable = false;
    while (!viewable && std::chrono::steady_clock::now() < deadline) {
        auto* attributes
            = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr);
        viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        if (!viewable)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(viewable);
    const QSize size = window.size() * window.devicePixelRatio();
    auto* image = xcb_get_image_reply(connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, id, int16_t(size.width() / 2 - 4),
            int16_t(size.height() / 2 - 4), 8, 8, ~0u),
        nullptr);
    ASSERT_TRUE(image);
    ASSERT_EQ(xcb_get_image_data_length(image), 8 * 8 * 4) << "four bytes a pixel on this server";
    const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
    for (int i = 0; i < 8 * 8; ++i)
        EXPECT_EQ(pixels[i] & 0xffffff, drawn.rgb() & 0xffffff) << "pixel " << i;
    free(image);
    // The window's own first paint takes over from the drawing.
    EXPECT_TRUE(waitFor([&] { return window.windowHandle()->isExposed(); }));
}

template <typename Widget>
Widget* shownWithText(const QWidget& parent, const QString& text)
{
    for (auto* widget : parent.findChildren<Widget*>())
        if (widget->text() == text && widget->isVisible())
            return widget;
    return nullptr;
}

// Unfolded, the health banner's other issue stays drawn while the overview scrolls under a real
// wheel: what the X server shows of its title holds the text one notch down, when the banner is
// half out of view, and after six notches down and eight up.
TEST_F(UnderX11, TheUnfoldedBannerStaysDrawnWhileTheOverviewScrolls)
{
    using Level = HealthStatus::Level;
    model->setHealthIssues({ { Level::warning, "Computer is almost full", "5.37 GB left.",
                                 HealthStatus::Action::show(Pane::disk), "disk.full" },
        { Level::notice, "The connection is unsteady", "100% of pings are getting lost beyond the router.",
            HealthStatus::Action::show(Pane::network), "network.unsteady" } });
    prefs->setHasSeenWelcome(true); // no welcome sheet over the window
    MainWindow window;
    installMainView(window, *model, *prefs);
    window.setNoStatusAreaNoteShown(true);
    window.resize(1120, 800);
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    StatusBanner* banner = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (auto* candidate : window.findChildren<StatusBanner*>())
            if (candidate->isVisible())
                banner = candidate;
        return banner != nullptr;
    }));
    QPushButton* more = shownWithText<QPushButton>(*banner, QStringLiteral("+1 more"));
    ASSERT_NE(more, nullptr);
    more->click();
    QLabel* second = nullptr;
    ASSERT_TRUE(waitFor([&] {
        second = shownWithText<QLabel>(*banner, QStringLiteral("The connection is unsteady"));
        return second != nullptr;
    }));
    // Dark text among what the server shows of the title's own rectangle, where it is on screen.
    auto titleDrawn = [&] {
        QApplication::processEvents();
        const QRect title(second->mapTo(&window, QPoint(0, 0)), second->size());
        const QRect shown = title & QRect(QPoint(0, 0), window.size());
        if (shown.height() < 6)
            return true;
        const QImage image = window.screen()->grabWindow(window.winId()).toImage();
        const double scale = double(image.width()) / window.width();
        int dark = 0;
        for (int y = shown.top(); y <= shown.bottom(); ++y)
            for (int x = shown.left(); x <= shown.right(); ++x)
                dark += qGray(image.pixel(int(x * scale), int(y * scale))) < 110;
        return dark > 20;
    };
    ASSERT_TRUE(waitFor(titleDrawn)) << "unfolded";
    auto wheel = [&](int notches, int button, QPoint at) {
        return QProcess::execute(QStringLiteral("xdotool"),
                   { QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                       QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("click"), QStringLiteral("--repeat"),
                       QString::number(notches), QStringLiteral("--delay"), QStringLiteral("60"), QString::number(button) })
            == 0;
    };
    auto* scroll = banner->parentWidget();
    while (scroll && !qobject_cast<QScrollArea*>(scroll))
        scroll = scroll->parentWidget();
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = static_cast<QScrollArea*>(scroll)->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Over the banner, then over the middle of the page.
    ASSERT_TRUE(wheel(1, 5, banner->mapToGlobal(QPoint(banner->width() / 3, 8))));
    ASSERT_TRUE(waitFor([&] { return bar->value() > 0; }));
    EXPECT_TRUE(waitFor(titleDrawn)) << "one notch down";
    const QPoint middle = scroll->mapToGlobal(QPoint(scroll->width() / 2, scroll->height() / 2));
    ASSERT_TRUE(wheel(5, 5, middle));
    ASSERT_TRUE(wheel(8, 4, middle));
    ASSERT_TRUE(waitFor([&] { return bar->value() == 0; }));
    EXPECT_TRUE(waitFor(titleDrawn)) << "back at the top";
    EXPECT_NE(shownWithText<QPushButton>(*banner, QStringLiteral("Show less")), nullptr);
}

} // namespace
} // namespace tarnel::test
