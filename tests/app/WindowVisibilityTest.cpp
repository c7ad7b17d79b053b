#include "AppModelFixture.h"

#include "app/NotificationActions.h"
#include "app/WindowVisibility.h"

namespace tarnel::test {
namespace {

// The visibility handling over a real model and a fake sampler.
class WindowVisibilityTest : public AppModelFixture {
protected:
    WindowVisibilityTest()
        : visibility(*model,
            WindowVisibility::Environment {
                [this] { return active; },
                [this] { return docker; },
                [this] { ++activations; },
            })
    {
        model->openMainWindow = [this] { ++windowOpens; };
    }

    bool active = false;
    std::optional<std::string> docker = std::string("/usr/bin/docker");
    int activations = 0;
    int windowOpens = 0;
    WindowVisibility visibility;
};

TEST_F(WindowVisibilityTest, SettingsGoBeforeTheLevelAndFollowTheSurfaces)
{
    using V = Sampler::Visibility;
    model->setWindowVisible(true);
    ASSERT_EQ(calls->visibilities.back(), V::panel); // on screen, the app not active
    const int settingsBefore = calls->settings;
    active = true;
    model->visibilityChanged(); // the application became active: no field changed
    EXPECT_EQ(calls->visibilities.back(), V::window);
    EXPECT_EQ(calls->settings, settingsBefore + 1);
    EXPECT_TRUE(model->activity);

    model->setWindowOccluded(true);
    EXPECT_EQ(calls->visibilities.back(), V::hidden);
    EXPECT_FALSE(model->activity);
    model->setPanelVisible(true);
    EXPECT_EQ(calls->visibilities.back(), V::panel);
    EXPECT_TRUE(model->activity);
}

TEST_F(WindowVisibilityTest, ComingOnScreenPublishesTheNewestSampleAgain)
{
    model->start();
    // Nothing published before the first sample.
    model->setPanelVisible(true);
    EXPECT_EQ(model->revision(), 0);
    ASSERT_TRUE(calls->handler);
    calls->handler(sample(1), {});
    const int64_t afterIngest = model->revision();
    EXPECT_GT(afterIngest, 0);
    // The same value assigned again still runs the handling and publishes once more.
    model->setPanelVisible(true);
    EXPECT_EQ(model->revision(), afterIngest + 1);
    // Nothing shown: nothing published by the handling.
    model->setPanelVisible(false);
    EXPECT_EQ(model->revision(), afterIngest + 1);
}

TEST_F(WindowVisibilityTest, DockerGoneMovesBothTabsOffContainers)
{
    model->setPanelVisible(true);
    ASSERT_TRUE(model->dockerInstalled());
    model->setSelectedTab(Pane::containers);
    model->setPanelTab(Pane::containers);
    ASSERT_TRUE(calls->lastSettings.containersVisible);

    docker.reset();
    model->setPanelVisible(true);
    EXPECT_FALSE(model->dockerInstalled());
    EXPECT_EQ(model->selectedTab(), Pane::overview);
    EXPECT_EQ(model->panelTab(), Pane::overview);
    EXPECT_FALSE(calls->lastSettings.containersVisible);

    // Nothing shown: Docker is not looked up again.
    docker = std::string("/usr/bin/docker");
    model->setPanelVisible(false);
    EXPECT_FALSE(model->dockerInstalled());
}

TEST_F(WindowVisibilityTest, OpenWindowSelectsOfferedPanesOnly)
{
    docker.reset();
    model->setPanelVisible(true); // learns that Docker is missing
    model->setPanelVisible(false);

    struct Case {
        const char* name;
        std::optional<Pane> pane;
        Pane before;
        Pane expected;
    };
    const Case cases[] = {
        { "a pane", Pane::memory, Pane::overview, Pane::memory },
        { "containers without Docker", Pane::containers, Pane::cpu, Pane::overview },
        { "no pane keeps the current one", std::nullopt, Pane::disk, Pane::disk },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->setSelectedTab(c.before);
        const int opens = windowOpens;
        const int activated = activations;
        visibility.openWindow(c.pane);
        EXPECT_EQ(model->selectedTab(), c.expected);
        EXPECT_EQ(windowOpens, opens + 1);
        EXPECT_EQ(activations, activated + 1);
    }
}

TEST_F(WindowVisibilityTest, NotificationActions)
{
    docker.reset();
    model->setPanelVisible(true);
    model->setPanelVisible(false);

    struct Case {
        const char* name;
        std::string action;
        std::map<std::string, std::string> payload;
        bool opens;
        Pane tab;
        bool snoozed;
    };
    const Case cases[] = {
        { "click opens the tab", "default", { { "tab", "network" } }, true, Pane::network, false },
        { "details without a tab open the overview", "server-details", {}, true, Pane::overview, false },
        { "an unknown tab opens the overview", "default", { { "tab", "nonsense" } }, true, Pane::overview, false },
        { "containers without Docker open the overview", "default", { { "tab", "containers" } }, true,
            Pane::overview, false },
        { "stop without a project does nothing", "server-stop", {}, false, Pane::cpu, false },
        { "stop of a project not in the sample does nothing", "server-stop", { { "project", "/srv/gone" } }, false,
            Pane::cpu, false },
        { "snooze without a project does nothing", "server-snooze", {}, false, Pane::cpu, false },
        { "snooze under the bare path", "server-snooze", { { "project", "/srv/site" } }, false, Pane::cpu, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->setSelectedTab(Pane::cpu);
        const int opens = windowOpens;
        answerNotification(c.action, c.payload, *model, *prefs, visibility);
        EXPECT_EQ(windowOpens, opens + (c.opens ? 1 : 0));
        EXPECT_EQ(model->selectedTab(), c.tab);
        EXPECT_EQ(prefs->snoozedServers().count("/srv/site") == 1, c.snoozed);
    }
}

} // namespace
} // namespace tarnel::test
