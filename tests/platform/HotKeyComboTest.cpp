/*
 * Checks that a stored key code and modifier mask become an X11 keysym with modifier flags, and
 * that the result is written both as text for people and as a portal trigger. One table drives
 * everything, with codes that have no key expected to give no combo.
 */
#include "platform/HotKeyCombo.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace tarnel {
namespace {

TEST(HotKeyComboTest, StoredCodesAndMasksMapToKeysAndModifiers)
{
    struct Case {
        const char* name;
        int64_t key;
        int64_t modifiers;
        std::optional<HotKeyCombo> expected;
        const char* text;
        const char* trigger;
    };
    // The mask bits are 256 for control, 512 for shift, 2048 for alt and 4096 for super, so 2304 =
    // 2048 + 256 is Ctrl+Alt. A mask of -5 has all four bits set in two's complement, so it must
    // be refused before testing bits. Key 0 is a real key, A, not a missing one.
    const Case cases[] = {
        { "panel default", 35, 2304, HotKeyCombo { XK_p, HotKeyCombo::control | HotKeyCombo::alt }, "Ctrl+Alt+P",
            "CTRL+ALT+p" },
        { "window default", 1, 2304, HotKeyCombo { XK_s, HotKeyCombo::control | HotKeyCombo::alt }, "Ctrl+Alt+S",
            "CTRL+ALT+s" },
        { "control is super, shift", 18, 4096 | 512,
            HotKeyCombo { XK_1, HotKeyCombo::super | HotKeyCombo::shift }, "Shift+Super+1", "SHIFT+LOGO+1" },
        { "function key", 122, 256, HotKeyCombo { XK_F1, HotKeyCombo::control }, "Ctrl+F1", "CTRL+F1" },
        { "arrow", 126, 2048, HotKeyCombo { XK_Up, HotKeyCombo::alt }, "Alt+Up", "ALT+Up" },
        { "negative mask counts as none", 49, -5, HotKeyCombo { XK_space, 0 }, "Space", "space" },
        { "unknown bits ignored", 0, 1 << 20, HotKeyCombo { XK_a, 0 }, "A", "a" },
        { "no such key", 52, 2304, std::nullopt, "", "" },
        { "out of range", 4'000'000'000, 256, std::nullopt, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto combo = HotKeyCombo::fromStored(c.key, c.modifiers);
        ASSERT_EQ(combo, c.expected);
        if (combo) {
            EXPECT_EQ(combo->text(), c.text);
            EXPECT_EQ(combo->portalTrigger(), c.trigger);
        }
    }
}

} // namespace
} // namespace tarnel
