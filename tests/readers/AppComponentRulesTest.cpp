/*
 * Checks how the processes of one app are sorted into components such as tabs, windows and
 * helpers, and when showing that split is worthwhile. Whether the app is a browser matters in both
 * steps: classify takes it as a flag, and here it is derived from the bundle id.
 */
#include "readers/AppComponentRules.h"
#include "readers/AppComponentUsage.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

AppIdentity app(std::optional<std::string> bundleID)
{
    // Everything but the bundle id is fixed, so differing results can come from that id alone.
    return AppIdentity { "/a.desktop", "A", "/a.desktop", std::move(bundleID), AppIdentity::Kind::app };
}

TEST(AppComponentRules, RecognisesBrowsersByDesktopId)
{
    EXPECT_TRUE(appComponent::isBrowser(app("google-chrome")));
    // The match ignores case.
    EXPECT_TRUE(appComponent::isBrowser(app("ORG.MOZILLA.FIREFOX")));
    EXPECT_TRUE(appComponent::isBrowser(app("firefox-esr")));
    EXPECT_TRUE(appComponent::isBrowser(app("org.gnome.Epiphany")));
    EXPECT_FALSE(appComponent::isBrowser(app("org.gnome.Terminal")));
    // An app without a bundle id is simply not a browser.
    EXPECT_FALSE(appComponent::isBrowser(app(std::nullopt)));
}

TEST(AppComponentRules, ClassifiesByMarkersInGroupOrder)
{
    struct Case {
        const char* name;
        std::string label;
        std::vector<std::string> args;
        bool browser;
        bool main;
        // One marker can lead to different components: --type=renderer means tabs in a browser and
        // windows elsewhere, and it yields to --extension-process when both are present. The
        // WebKit row has no arguments, so its label must suffice.
        AppComponent expected;
    } cases[] = {
        { "renderer in a browser", "chrome chrome", { "chrome", "--type=renderer" }, true, false, AppComponent::tabs },
        { "renderer elsewhere", "code code", { "code", "--type=renderer" }, false, false, AppComponent::windows },
        { "gpu", "chrome chrome", { "chrome", "--type=gpu-process" }, true, false, AppComponent::graphics },
        { "extension wins", "chrome chrome", { "--type=renderer", "--extension-process" }, true, false, AppComponent::extensions },
        { "firefox content", "firefox-esr firefox-esr", { "firefox-esr", "-contentproc", "tab" }, true, false, AppComponent::tabs },
        { "webkitgtk web process", "WebKitWebProcess WebKitWebProcess", {}, true, false, AppComponent::tabs },
        { "main", "code code", { "code" }, false, true, AppComponent::app },
        { "unmarked helper", "code crashpad", {}, false, false, AppComponent::helpers },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(appComponent::classify(c.label, c.args, c.browser, c.main), c.expected);
    }
}

ProcessUsage process(int32_t pid, AppComponent component)
{
    ProcessUsage p;
    p.pid = pid;
    p.component = component;
    return p;
}

TEST(AppComponentRules, BreaksDownOnlyWhereUseful)
{
    AppUsage editor;
    editor.identity = app("org.example.Editor");
    ProcessUsage main = process(1, AppComponent::app);
    ProcessUsage helper = process(2, AppComponent::helpers);
    editor.add(helper);
    editor.add(main);
    // A main process with plain helpers is not worth splitting; the window added next tips the
    // balance.
    EXPECT_FALSE(appComponent::hasBreakdown(editor));
    ProcessUsage window = process(3, AppComponent::windows);
    editor.add(window);
    EXPECT_TRUE(appComponent::hasBreakdown(editor));

    AppUsage browser;
    browser.identity = app("chromium");
    ProcessUsage tab = process(9, AppComponent::tabs);
    browser.add(main);
    browser.add(tab);
    EXPECT_TRUE(appComponent::hasBreakdown(browser));
    auto groups = AppComponentUsage::breakdown(browser);
    // Stops here on a wrong size, because the lines below index into the groups.
    ASSERT_EQ(groups.size(), 2u);
    // Tabs come first although the main process was added before the tab, so the order of the
    // groups is not the order of adding.
    EXPECT_EQ(groups[0].component, AppComponent::tabs);
    EXPECT_EQ(groups[1].component, AppComponent::app);
    EXPECT_EQ(groups[1].processes[0].pid, 1);
}

} // namespace
} // namespace tarnel
