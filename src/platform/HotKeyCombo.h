#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnel {

// A global shortcut as the desktop takes it: one key symbol (an X11 keysym,
// which the Wayland shortcut portal names the same way) and the modifiers
// held with it.
struct HotKeyCombo {
    enum Modifier : uint8_t { shift = 1, control = 2, alt = 4, super = 8 };
    uint32_t keysym = 0;
    uint8_t modifiers = 0; // Modifier bits

    bool operator==(const HotKeyCombo&) const = default;

    // The shortcut settings keep the key code of the original keyboard layout
    // (35 is P, 1 is S) and its modifier mask (command 256, shift 512, option
    // 2048, control 4096). Command becomes Ctrl, option Alt and control Super,
    // as Qt maps those keys; a key code with no counterpart gives none.
    static std::optional<HotKeyCombo> fromStored(int64_t keyCode, int64_t modifierMask);

    // "Ctrl+Alt+P": for messages and the settings card.
    std::string text() const;
    // "CTRL+ALT+p": the trigger notation of the desktop's global shortcut portal.
    std::string portalTrigger() const;
};

} // namespace tarnel
