#include "ui/settings/SettingsFixture.h"

#include "app/GlobalHotKey.h"
#include "platform/HotKeyCombo.h"
#include "platform/desktop/X11HotKeys.h"
#include "ui/settings/SettingsShortcutCard.h"

#include "support/XvfbRoot.h"

#include <QCheckBox>
#include <QComboBox>

#include <gtest/gtest.h>

namespace tarnel::test {
namespace {

using settingsfixture::SettingsWorld;
using settingsfixture::waitFor;

// A display of the test's own: the card's choices are grabbed on its root window for real,
// and a second client holding a combination stands for another program.
TEST(ShortcutCardUnderX11, ShowsAConflictAndClearsItWhenAnotherCombinationIsChosen)
{
    if (auto missing = XvfbRoot::missingTool())
        GTEST_SKIP() << *missing;
    XvfbRoot display;
    ASSERT_TRUE(display.running());
    X11HotKeys other;
    X11HotKeys ours;
    ASSERT_TRUE(other.isAvailable());
    ASSERT_TRUE(ours.isAvailable());
    const auto taken = HotKeyCombo::fromStored(35, 2304);
    ASSERT_TRUE(taken);
    ASSERT_EQ(other.grab(1, *taken), X11HotKeys::GrabResult::grabbed);

    SettingsWorld world;
    GlobalHotKey hotKeys(*world.preferences, &ours);
    hotKeys.trackSettings();
    world.context->hotKeys = &hotKeys;
    SettingsShortcutCard card(*world.context);
    EXPECT_EQ(card.message(), QString());

    card.panelSwitch()->click();
    ASSERT_TRUE(waitFor([&] { return !card.message().isEmpty(); }));
    EXPECT_EQ(card.message(), QString::fromUtf8(GlobalHotKey::InUseMessage));
    EXPECT_EQ(hotKeys.registeredCount(), 0);

    card.panelModifiers()->activated(1); // Ctrl+Super
    ASSERT_TRUE(waitFor([&] { return card.message().isEmpty(); }));
    EXPECT_EQ(hotKeys.registeredCount(), 1);
    EXPECT_EQ(world.preferences->panelShortcutModifiers(), 4352);
}

} // namespace
} // namespace tarnel::test

namespace tarnel::test {
namespace {

// A Wayland session without a shortcut portal: no key grab at all. The card says so and the
// hot-key service's own message shows under it.
TEST(ShortcutCardUnderWayland, SaysThereIsNoKeyGrabAndShowsTheServicesOutcome)
{
    const QByteArray saved = qgetenv("WAYLAND_DISPLAY");
    qputenv("WAYLAND_DISPLAY", "wayland-test");
    SettingsWorld world;
    world.preferences->setGlobalShortcut(true);
    GlobalHotKey hotKeys(*world.preferences, nullptr, nullptr);
    hotKeys.trackSettings();
    world.context->hotKeys = &hotKeys;
    world.context->shortcuts = ShortcutSession::none;
    SettingsShortcutCard card(*world.context);
    EXPECT_TRUE(card.sessionNote().contains(QStringLiteral("Wayland lets no program grab keys")));
    EXPECT_EQ(card.message(), QString::fromUtf8(GlobalHotKey::UnavailableMessage));
    EXPECT_FALSE(card.panelSwitch()->isEnabled());
    if (saved.isNull())
        qunsetenv("WAYLAND_DISPLAY");
    else
        qputenv("WAYLAND_DISPLAY", saved);
}

} // namespace
} // namespace tarnel::test
