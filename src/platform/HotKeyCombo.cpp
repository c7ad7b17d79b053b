#include "platform/HotKeyCombo.h"

#include <X11/keysym.h>

#include <array>

#include <utility>

namespace tarnel {

namespace {

// The stored key codes (the original keyboard's virtual key codes, which name
// physical keys of the US layout) and the key each stands for.
constexpr std::pair<int, uint32_t> KeyCodes[] = {
    { 0, XK_a }, { 1, XK_s }, { 2, XK_d }, { 3, XK_f }, { 4, XK_h }, { 5, XK_g }, { 6, XK_z }, { 7, XK_x },
    { 8, XK_c }, { 9, XK_v }, { 11, XK_b }, { 12, XK_q }, { 13, XK_w }, { 14, XK_e }, { 15, XK_r },
    { 16, XK_y }, { 17, XK_t }, { 18, XK_1 }, { 19, XK_2 }, { 20, XK_3 }, { 21, XK_4 }, { 22, XK_6 },
    { 23, XK_5 }, { 24, XK_equal }, { 25, XK_9 }, { 26, XK_7 }, { 27, XK_minus }, { 28, XK_8 }, { 29, XK_0 },
    { 30, XK_bracketright }, { 31, XK_o }, { 32, XK_u }, { 33, XK_bracketleft }, { 34, XK_i }, { 35, XK_p },
    { 36, XK_Return }, { 37, XK_l }, { 38, XK_j }, { 39, XK_apostrophe }, { 40, XK_k }, { 41, XK_semicolon },
    { 42, XK_backslash }, { 43, XK_comma }, { 44, XK_slash }, { 45, XK_n }, { 46, XK_m }, { 47, XK_period },
    { 48, XK_Tab }, { 49, XK_space }, { 50, XK_grave }, { 51, XK_BackSpace }, { 53, XK_Escape },
    { 64, XK_F17 }, { 65, XK_KP_Decimal }, { 67, XK_KP_Multiply }, { 69, XK_KP_Add }, { 71, XK_Clear },
    { 75, XK_KP_Divide }, { 76, XK_KP_Enter }, { 78, XK_KP_Subtract }, { 79, XK_F18 }, { 80, XK_F19 },
    { 81, XK_KP_Equal }, { 82, XK_KP_0 }, { 83, XK_KP_1 }, { 84, XK_KP_2 }, { 85, XK_KP_3 }, { 86, XK_KP_4 },
    { 87, XK_KP_5 }, { 88, XK_KP_6 }, { 89, XK_KP_7 }, { 90, XK_F20 }, { 91, XK_KP_8 }, { 92, XK_KP_9 },
    { 96, XK_F5 }, { 97, XK_F6 }, { 98, XK_F7 }, { 99, XK_F3 }, { 100, XK_F8 }, { 101, XK_F9 },
    { 103, XK_F11 }, { 105, XK_F13 }, { 106, XK_F16 }, { 107, XK_F14 }, { 109, XK_F10 }, { 111, XK_F12 },
    { 113, XK_F15 }, { 114, XK_Insert }, { 115, XK_Home }, { 116, XK_Prior }, { 117, XK_Delete },
    { 118, XK_F4 }, { 119, XK_End }, { 120, XK_F2 }, { 121, XK_Next }, { 122, XK_F1 },
    { 123, XK_Left }, { 124, XK_Right }, { 125, XK_Down }, { 126, XK_Up },
};

constexpr int64_t CommandMask = 256;
constexpr int64_t ShiftMask = 512;
constexpr int64_t OptionMask = 2048;
constexpr int64_t ControlMask = 4096;

std::optional<uint32_t> keysymOf(int64_t code)
{
    for (const auto& [stored, keysym] : KeyCodes)
        if (stored == code)
            return keysym;
    return std::nullopt;
}

// The key's own name as the portal's trigger notation and the text want it.
std::string keyName(uint32_t keysym, bool forText)
{
    if (keysym >= XK_a && keysym <= XK_z)
        return std::string(1, static_cast<char>(forText ? keysym - XK_a + 'A' : keysym));
    if (keysym >= XK_0 && keysym <= XK_9)
        return std::string(1, static_cast<char>(keysym));
    if (keysym >= XK_F1 && keysym <= XK_F20)
        return "F" + std::to_string(keysym - XK_F1 + 1);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return (forText ? "Num " : "KP_") + std::to_string(keysym - XK_KP_0);
    struct Named {
        uint32_t keysym;
        const char* text;
        const char* trigger;
    };
    static constexpr Named names[] = {
        { XK_equal, "=", "equal" }, { XK_minus, "-", "minus" }, { XK_bracketleft, "[", "bracketleft" },
        { XK_bracketright, "]", "bracketright" }, { XK_apostrophe, "'", "apostrophe" },
        { XK_semicolon, ";", "semicolon" }, { XK_backslash, "\\", "backslash" }, { XK_comma, ",", "comma" },
        { XK_slash, "/", "slash" }, { XK_period, ".", "period" }, { XK_grave, "`", "grave" },
        { XK_Return, "Return", "Return" }, { XK_Tab, "Tab", "Tab" }, { XK_space, "Space", "space" },
        { XK_BackSpace, "Backspace", "BackSpace" }, { XK_Escape, "Esc", "Escape" },
        { XK_KP_Decimal, "Num .", "KP_Decimal" }, { XK_KP_Multiply, "Num *", "KP_Multiply" },
        { XK_KP_Add, "Num +", "KP_Add" }, { XK_Clear, "Clear", "Clear" }, { XK_KP_Divide, "Num /", "KP_Divide" },
        { XK_KP_Enter, "Num Enter", "KP_Enter" }, { XK_KP_Subtract, "Num -", "KP_Subtract" },
        { XK_KP_Equal, "Num =", "KP_Equal" }, { XK_Insert, "Ins", "Insert" }, { XK_Home, "Home", "Home" },
        { XK_Prior, "PgUp", "Prior" }, { XK_Delete, "Del", "Delete" }, { XK_End, "End", "End" },
        { XK_Next, "PgDown", "Next" }, { XK_Left, "Left", "Left" }, { XK_Right, "Right", "Right" },
        { XK_Down, "Down", "Down" }, { XK_Up, "Up", "Up" },
    };
    for (const auto& name : names)
        if (name.keysym == keysym)
            return forText ? name.text : name.trigger;
    return {};
}

} // namespace

std::optional<HotKeyCombo> HotKeyCombo::fromStored(int64_t keyCode, int64_t modifierMask)
{
    auto keysym = keysymOf(keyCode);
    if (!keysym)
        return std::nullopt;
    // A negative mask counts as none, as the registration clamps it.
    const int64_t mask = modifierMask < 0 ? 0 : modifierMask;
    HotKeyCombo combo;
    combo.keysym = *keysym;
    if (mask & CommandMask)
        combo.modifiers |= control;
    if (mask & ShiftMask)
        combo.modifiers |= shift;
    if (mask & OptionMask)
        combo.modifiers |= alt;
    if (mask & ControlMask)
        combo.modifiers |= super;
    return combo;
}

namespace {

// The modifiers in the usual order, then the key, joined by "+".
std::string joined(uint8_t modifiers, const std::array<const char*, 4>& names, const std::string& key)
{
    static constexpr uint8_t Order[] = { HotKeyCombo::control, HotKeyCombo::alt, HotKeyCombo::shift, HotKeyCombo::super };
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (modifiers & Order[i])
            text += std::string(names[i]) + "+";
    return text + key;
}

} // namespace

std::string HotKeyCombo::text() const
{
    return joined(modifiers, { "Ctrl", "Alt", "Shift", "Super" }, keyName(keysym, true));
}

std::string HotKeyCombo::portalTrigger() const
{
    return joined(modifiers, { "CTRL", "ALT", "SHIFT", "LOGO" }, keyName(keysym, false));
}

} // namespace tarnel
