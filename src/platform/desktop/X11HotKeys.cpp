/*
 * Turns key combinations into passive grabs on the X root window and reports their presses by id.
 * The constructor connects, reads the server's keyboard map and watches the socket; grab() uses
 * that map to turn a keysym and modifiers into keycodes and modifier bits, and keeps what the
 * server accepted in m_grabs. readEvents(), run by the socket notifier and at the end of grab(),
 * looks presses up in that list. Once the connection is lost, grab() answers unavailable and
 * clear() merely forgets the list.
 */
#include "platform/desktop/X11HotKeys.h"

#include "platform/desktop/XcbDisplay.h"

#include <QSocketNotifier>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tarnel {

namespace {

// The core protocol's code for an Access error; grab() uses it to tell a taken combination from
// other failures.
constexpr uint8_t BadAccess = 10;

// xcb hands out replies, events and errors as malloc'ed blocks, so unique_ptr's default delete
// would be the wrong release.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace

X11HotKeys::X11HotKeys(QObject* parent)
    : QObject(parent)
{
    const auto display = connectXcbDisplay();
    if (!display)
        return;
    m_connection = display->connection;
    m_root = display->root;
    loadKeyboard();
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11HotKeys::readEvents);
}

X11HotKeys::~X11HotKeys()
{
    if (m_connection)
        xcb_disconnect(m_connection); // the server drops the connection's grabs with it
}

// Asked anew on each call, since a connection that worked at first can fail later, and xcb does
// not recover one in error.
bool X11HotKeys::isAvailable() const
{
    return m_connection && !xcb_connection_has_error(m_connection);
}

// Runs at start and again when the server announces a changed mapping. The keysyms must come
// first, because the modifier search goes through keycodesOf(), which reads them. If the keysym
// reply fails, the map held so far stays.
void X11HotKeys::loadKeyboard()
{
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    m_minKeycode = setup->min_keycode;
    const uint8_t count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> keyboard(xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, m_minKeycode, count), nullptr));
    if (keyboard) {
        m_keysymsPerKeycode = keyboard->keysyms_per_keycode;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(keyboard.get());
        m_keysyms.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(keyboard.get()));
    }
    // The server says which of Mod1…Mod5 the NumLock, Alt and Super keys drive;
    // Mod2, Mod1 and Mod4 are only the usual choice.
    Reply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    m_numLockMask = XCB_MOD_MASK_2;
    m_altMask = XCB_MOD_MASK_1;
    m_superMask = XCB_MOD_MASK_4;
    if (!modifiers)
        return;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int perModifier = modifiers->keycodes_per_modifier;
    // The reply is a table of eight rows, Shift, Lock, Control and Mod1 to Mod5, each perModifier
    // keycodes wide with 0 in unused places. NumLock's keycode in row 4 gives 1 << 4 = 16, the
    // Mod2 bit; a result of 0 leaves the caller's default in place.
    auto maskHolding = [&](uint32_t keysym) -> uint16_t {
        const auto wanted = keycodesOf(keysym);
        for (int modifier = 3; modifier < 8; ++modifier) { // Mod1 … Mod5
            for (int i = 0; i < perModifier; ++i) {
                const uint8_t keycode = keycodes[modifier * perModifier + i];
                for (uint8_t candidate : wanted)
                    if (keycode != 0 && keycode == candidate)
                        return static_cast<uint16_t>(1u << modifier);
            }
        }
        return 0;
    };
    if (uint16_t mask = maskHolding(XK_Num_Lock))
        m_numLockMask = mask;
    if (uint16_t mask = maskHolding(XK_Alt_L))
        m_altMask = mask;
    if (uint16_t mask = maskHolding(XK_Super_L))
        m_superMask = mask;
}

std::vector<uint8_t> X11HotKeys::keycodesOf(uint32_t keysym) const
{
    std::vector<uint8_t> found;
    if (m_keysymsPerKeycode == 0)
        return found;
    // Letters are listed as upper and lower case; the first two columns are the
    // unshifted and shifted symbol of the key's first group.
    const int columns = std::min<int>(m_keysymsPerKeycode, 2);
    // Each step is one keycode's row: with 7 keysyms per keycode and a lowest keycode of 8, the
    // row at index 210 belongs to keycode 8 + 210 / 7 = 38. Several keys may carry the same
    // symbol, so the search goes on after a hit.
    for (std::size_t index = 0; index < m_keysyms.size(); index += m_keysymsPerKeycode) {
        for (int column = 0; column < columns; ++column) {
            if (m_keysyms[index + column] == keysym) {
                found.push_back(static_cast<uint8_t>(m_minKeycode + index / m_keysymsPerKeycode));
                // A key with the symbol in both columns must not be listed twice.
                break;
            }
        }
    }
    return found;
}

uint16_t X11HotKeys::maskOf(uint32_t modifiers) const
{
    uint16_t mask = 0;
    if (modifiers & HotKeyCombo::shift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & HotKeyCombo::control)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & HotKeyCombo::alt)
        mask |= m_altMask;
    if (modifiers & HotKeyCombo::super)
        mask |= m_superMask;
    return mask;
}

uint16_t X11HotKeys::ignoredMask() const
{
    return static_cast<uint16_t>(XCB_MOD_MASK_LOCK | m_numLockMask);
}

void X11HotKeys::clear()
{
    if (!isAvailable()) {
        m_grabs.clear();
        return;
    }
    for (const Grab& grab : m_grabs)
        xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers);
    // Ungrab requests wait in xcb's output buffer, and the keys would stay taken until something
    // else flushed it.
    xcb_flush(m_connection);
    m_grabs.clear();
}

X11HotKeys::GrabResult X11HotKeys::grab(int id, const HotKeyCombo& combo)
{
    if (!isAvailable())
        return GrabResult::unavailable;
    const auto keycodes = keycodesOf(combo.keysym);
    if (keycodes.empty())
        return GrabResult::noSuchKey;
    const uint16_t base = maskOf(combo.modifiers);
    // A passive grab matches the modifier state exactly, so each keycode needs four. For Control
    // (4), with CapsLock as 2 and NumLock as 16, the masks are 4, 6, 20 and 22.
    const uint16_t extras[] = { 0, XCB_MOD_MASK_LOCK, m_numLockMask,
        static_cast<uint16_t>(XCB_MOD_MASK_LOCK | m_numLockMask) };

    std::vector<Grab> made;
    std::vector<xcb_void_cookie_t> cookies;
    for (uint8_t keycode : keycodes) {
        for (uint16_t extra : extras) {
            const uint16_t modifiers = base | extra;
            cookies.push_back(xcb_grab_key_checked(m_connection, 1, m_root, modifiers, keycode,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            made.push_back({ id, keycode, modifiers });
        }
    }
    // Another client's grab of the same combination fails with BadAccess; the
    // grabs that did succeed are let go again, so a half-taken key does not linger.
    bool inUse = false;
    std::vector<Grab> held;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        Reply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookies[i]));
        if (!error)
            held.push_back(made[i]);
        else if (error->error_code == BadAccess)
            inUse = true;
    }
    // One Access error gives up the whole combination; other errors are tolerated as long as at
    // least one grab was made.
    if (inUse || held.empty()) {
        for (const Grab& grab : held)
            xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers);
        xcb_flush(m_connection);
        readEvents();
        return inUse ? GrabResult::inUse : GrabResult::unavailable;
    }
    m_grabs.insert(m_grabs.end(), held.begin(), held.end());
    // Replies may have brought events along that the socket notifier will not see again.
    readEvents();
    return GrabResult::grabbed;
}

void X11HotKeys::readEvents()
{
    if (!m_connection)
        return;
    Reply<xcb_generic_event_t> next(xcb_poll_for_event(m_connection));
    while (next) {
        Reply<xcb_generic_event_t> event = std::move(next);
        next.reset(xcb_poll_for_event(m_connection));
        // The top bit only marks an event that came through SendEvent, so it is masked off before
        // types are compared.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_MAPPING_NOTIFY) {
            loadKeyboard();
            continue;
        }
        if (type == XCB_KEY_RELEASE && next && (next->response_type & 0x7f) == XCB_KEY_PRESS) {
            // A held key repeats as a release and a press with the same time stamp;
            // the shortcut acts once per real press, so the pair is dropped.
            const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event.get());
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(next.get());
            if (release->detail == press->detail && release->time == press->time)
                next.reset(xcb_poll_for_event(m_connection));
            // A press that did not pair with this release stays in next and is handled on the
            // following round.
            continue;
        }
        if (type != XCB_KEY_PRESS)
            continue;
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
        // Keeps the eight modifier bits without the locks and drops the pointer button bits above
        // them. Control with NumLock arrives as 0x14; taking out 0x12 leaves 0x04, which the
        // stored mask also gives.
        const uint16_t state = press->state & ~ignoredMask() & 0xff;
        for (const Grab& grab : m_grabs) {
            if (grab.keycode == press->detail && (grab.modifiers & ~ignoredMask()) == state) {
                emit pressed(grab.id);
                // The lock variants of one grab all match here, so stopping at the first makes a
                // press emit once.
                break;
            }
        }
    }
    // A socket whose peer is gone stays readable, so an enabled notifier would keep firing.
    if (xcb_connection_has_error(m_connection) && m_notifier)
        m_notifier->setEnabled(false); // the server went away; nothing more will come
}

} // namespace tarnel
