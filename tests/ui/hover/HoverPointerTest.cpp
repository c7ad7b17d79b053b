// Real pointer moves on a display of the test's own (Xvfb), driven with xdotool: the test
// program runs itself again on that display for the part that needs a real window system.
#include "app/AppModel.h"
#include "support/Spawn.h"
#include "ui/hover/HoverCards.h"
#include "ui/hover/MenuTracking.h"
#include "ui/hover/StableOrder.h"

#include "ui/hover/WaitFor.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using namespace tarnel;
using tarnel::test::waitFor;

namespace {

const char* const ChildFlag = "TARNEL_HOVER_ON_DISPLAY";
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
    if (!std::getenv(ChildFlag))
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
    // name, so the rest begins only once it lands there, however slow the moves are.
    const QPoint centre = name->mapToGlobal(name->rect().center());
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

TEST(HoverPointerTest, CardOpensOnRestClosesOnLeaveAndAMenuHoldsAList)
{
    if (std::getenv(ChildFlag))
        GTEST_SKIP() << "the display side runs the other test";
    for (const char* tool : { "/usr/bin/Xvfb", "/usr/bin/xdotool" })
        if (!std::filesystem::exists(tool))
            GTEST_SKIP() << tool << " missing";
    std::string display;
    for (int n = 230; n < 290 && display.empty(); ++n)
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))
            && !std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            display = ":" + std::to_string(n);
    ASSERT_FALSE(display.empty());
    pid_t server = test::spawnQuiet({ "/usr/bin/Xvfb", display, "-nolisten", "tcp", "-noreset", "-screen", "0", "1024x768x24" });
    ASSERT_GT(server, 0);
    const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
    const auto serverDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Patience);
    while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < serverDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const std::string home = std::filesystem::temp_directory_path() / ("tarnel-hover-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    std::vector<std::string> env = { "DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", std::string(ChildFlag) + "=1",
        "HOME=" + home, "XDG_RUNTIME_DIR=" + home, "XDG_CONFIG_HOME=" + home + "/config",
        "XDG_DATA_HOME=" + home + "/data", "XDG_STATE_HOME=" + home + "/state", "XDG_CACHE_HOME=" + home + "/cache",
        "PATH=/usr/bin:/bin" };
    for (const char* name : { "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS" }) // a sanitizer run's settings
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    std::vector<std::string> args = { "/proc/self/exe", "--gtest_filter=HoverPointerTest.OnDisplay" };
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    bool ended = false;
    // Well inside the test's own CTest limit, so a hung display side is still reported here.
    const auto childDeadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (!ended && std::chrono::steady_clock::now() < childDeadline) {
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    test::stopChild(server);
    std::filesystem::remove_all(home);
    ASSERT_TRUE(ended) << "the display side did not finish";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the display side failed";
}
