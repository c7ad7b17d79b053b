/*
 * Runs the welcome dialog over real Preferences and a real LoginItem whose files lie in a
 * temporary directory, so results are read from the stored settings, the autostart entry and the
 * dialog itself. The constructor feeds the model a fixed snapshot, from which the dialog takes its
 * counts: 412 processes before the fold and 7 apps after it. Each test gets a fresh fixture and so
 * starts with no stored choices.
 */
#include "support/OverviewSample.h"

#include "platform/LoginItem.h"
#include "support/TempDir.h"
#include "ui/main/WelcomeView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>

#include <fstream>
#include <sstream>

#include "ui/main/MainTestSupport.h"

namespace tarnel::test {
namespace {

using namespace tarnel::sample;

// The welcome over settings and a login item kept under a temporary XDG_CONFIG_HOME.
class WelcomeViewTest : public ::testing::Test {
protected:
    TempDir config;
    // Members are initialised in declaration order, so config must stay above this one. The item
    // is shared with the preferences, which lets a test see what the dialog did to it.
    std::shared_ptr<LoginItem> loginItem
        = std::make_shared<LoginItem>(config / "autostart", std::filesystem::path("/usr/bin/tarnel"));
    std::unique_ptr<Preferences> preferences;
    OverviewWorld world;

    WelcomeViewTest()
    {
        Preferences::Environment environment;
        environment.loginItem = loginItem;
        preferences = std::make_unique<Preferences>(config / "tarnel" / "defaults.json", environment);
        Snapshot snapshot = sampleSnapshot(6, false);
        snapshot.processCount = 412;
        feed(*world.model, snapshot);
    }

    // Opens the file anew on each call, so it shows what is on disk and not what the preferences
    // hold in memory. A missing file gives an empty text.
    std::string settingsText() const
    {
        std::ifstream file(config / "tarnel" / "defaults.json");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

TEST_F(WelcomeViewTest, ReturnRunsGetStartedWhichStoresTheChoicesAndTheLoginItem)
{
    WelcomeView view(*world.model, *preferences);
    view.show();
    ASSERT_FALSE(view.folded()); // pressed before the fold: works the same
    EXPECT_EQ(view.wordText(), QStringLiteral("processes"));
    EXPECT_EQ(view.countText(), QStringLiteral("412"));
    pressKey(view.getStartedButton(), Qt::Key_Return);
    EXPECT_TRUE(preferences->hasSeenWelcome());
    EXPECT_TRUE(preferences->notifyAlerts());
    EXPECT_TRUE(std::filesystem::exists(config / "autostart" / "tarnel.desktop"));
    EXPECT_NE(settingsText().find("hasSeenWelcome"), std::string::npos);
    EXPECT_EQ(view.result(), QDialog::Accepted);
}

TEST_F(WelcomeViewTest, ToggledOffChoicesTurnNotificationsOffAndUnregisterOnlyAnEnabledItem)
{
    struct Case {
        bool enabledBefore;
        bool openAtLogin;
        bool notify;
    } cases[] = { { false, false, false }, { true, false, true }, { true, true, true } };
    // The preferences live on across the cases: the first turns notifications off, so the second
    // also proves that they can be turned on again. Only the login item is reset each time.
    for (const Case& c : cases) {
        std::filesystem::remove_all(config / "autostart");
        if (c.enabledBefore) {
            // registerItem() returns something that tests true on failure, so false here means it
            // was registered.
            ASSERT_FALSE(loginItem->registerItem());
        }
        WelcomeView view(*world.model, *preferences);
        view.openAtLoginBox()->setChecked(c.openAtLogin);
        view.notifyBox()->setChecked(c.notify);
        view.getStarted();
        EXPECT_EQ(preferences->notifyAlerts(), c.notify);
        EXPECT_EQ(loginItem->isEnabled(), c.openAtLogin) << c.enabledBefore;
    }
}

TEST_F(WelcomeViewTest, FoldsIntoTheAppCountAndThePickerStoresTheStyleAtOnce)
{
    WelcomeView view(*world.model, *preferences);
    view.fold();
    EXPECT_EQ(view.wordText(), QStringLiteral("apps"));
    EXPECT_EQ(view.explanationText(), QStringLiteral("Every helper process is counted under the app it belongs to."));
    // The word changes as soon as fold() is called, but the count may take time to reach 7.
    EXPECT_TRUE(waitFor([&] { return view.countText() == QStringLiteral("7"); }));

    const QImage before = view.preview();
    // The buttons' ids in the group are the values of MenuBarStyle.
    view.styleButtons()->button(static_cast<int>(MenuBarStyle::graph))->click();
    EXPECT_EQ(preferences->menuBarStyle(), MenuBarStyle::graph);
    EXPECT_NE(view.preview(), before);
    // Choosing a style is stored at once but does not finish the welcome.
    EXPECT_FALSE(preferences->hasSeenWelcome());
}

} // namespace
} // namespace tarnel::test
