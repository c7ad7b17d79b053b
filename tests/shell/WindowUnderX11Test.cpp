#include "app/AppModelFixture.h"
#include "shell/MainWindow.h"
#include "shell/MainWindowView.h"
#include "ui/main/Confirmations.h"
#include "ui/main/MainPanes.h"
#include "ui/main/MainTestSupport.h"
#include "ui/main/MainView.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QWindow>

#include <xcb/xcb.h>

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

} // namespace
} // namespace tarnel::test
