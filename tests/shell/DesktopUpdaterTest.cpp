/*
 * Covers the updater's meeting with the desktop: when an update may install unasked, when its
 * notice appears, and how a check asked for from the menu reports back. The tests drive a real
 * model and read the outcome from its toast and from the updater's state. Each DesktopUpdater is
 * ended with quit() while the updater and model it refers to still exist.
 */
#include "app/AppModelFixture.h"

#include "shell/DesktopUpdater.h"
#include "updater/Updater.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QMenu>

#include <chrono>
#include <thread>

namespace tarnel::test {
namespace {

class DesktopUpdaterTest : public AppModelFixture {
protected:
    // Version and build reappear in the expectations: 1.5 in the notice, 42 as the stored
    // LastRunBuild. Staging stays under the fixture's own folder.
    Updater::Config config()
    {
        Updater::Config config;
        config.appVersion = "1.5";
        config.appBuild = 42;
        config.stagingFolder = dir / "cache/Update";
        return config;
    }
};

TEST_F(DesktopUpdaterTest, QuietInstallWaitsUntilNothingIsInSightOrPending)
{
    EXPECT_TRUE(quietInstallAllowed(*model, false));
    EXPECT_FALSE(quietInstallAllowed(*model, true)); // a log or settings window
    model->setWindowVisible(true);
    EXPECT_FALSE(quietInstallAllowed(*model, false));
    model->setWindowVisible(false);
    model->setPanelVisible(true);
    EXPECT_FALSE(quietInstallAllowed(*model, false));
    model->setPanelVisible(false);
    // With window and panel both hidden again, a single idle watch is enough to hold the install
    // back.
    model->setIdleWatches({ { "org.example.app", std::nullopt } });
    EXPECT_FALSE(quietInstallAllowed(*model, false));
    model->setIdleWatches({});
    EXPECT_TRUE(quietInstallAllowed(*model, false));
}

TEST_F(DesktopUpdaterTest, TheNoticeOfAnUpdateShowsOnceTheWindowIsOnScreen)
{
    Updater updater(config(), {});
    DesktopUpdater desktop(updater, *model, *prefs, [] { return false; });
    desktop.start({ "tarnel", "--tarnel-updated-from", "1.4" });
    EXPECT_EQ(updater.updatedFrom(), "1.4");
    // The old version is known already, but the notice is held until a window can show it.
    EXPECT_FALSE(model->toast());
    model->setWindowVisible(true);
    EXPECT_EQ(model->toast(), "Tarnel updated to 1.5");
    EXPECT_FALSE(model->toastIsProblem());
    // Showing the notice uses it up, so it cannot appear a second time.
    EXPECT_FALSE(updater.updatedFrom());
    EXPECT_EQ(prefs->defaults().integerValue("LastRunBuild"), 42);
    desktop.quit();
}

TEST_F(DesktopUpdaterTest, CheckForUpdatesFollowsItsAnchorAndAsksForACheck)
{
    Updater updater(config(), {});
    DesktopUpdater desktop(updater, *model, *prefs, [] { return false; });
    QMenu menu;
    QAction* settings = menu.addAction(QStringLiteral("Settings…"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Quit Tarnel"));
    desktop.addMenuItem(settings);
    // Three entries were added above, counting the separator; the fourth is the new one, placed
    // directly after its anchor at index 1.
    ASSERT_EQ(menu.actions().size(), 4);
    QAction* check = menu.actions().at(1);
    EXPECT_EQ(check->text(), QStringLiteral("Check for Updates…"));
    check->trigger();
    EXPECT_EQ(updater.state().kind, UpdateState::Kind::checking);
    // The menu has no place for the outcome, so the window tells it: with no feed address
    // there is no server to ask.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The check ends through the event loop, so it has to be pumped here; the deadline turns a
    // stuck check into a failed expectation.
    while (updater.state().kind == UpdateState::Kind::checking && std::chrono::steady_clock::now() < until) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(model->toast(), std::string(Updater::NoServerMessage));
    EXPECT_TRUE(model->toastIsProblem()); // marked as what failed, not with a confirmation's tick
    desktop.quit();
}

} // namespace
} // namespace tarnel::test
