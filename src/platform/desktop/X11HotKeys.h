#pragma once

#include "platform/HotKeyCombo.h"

#include <QObject>

#include <cstdint>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;

namespace tarnel {

// System-wide hot keys on X11: passive key grabs on the root window, made on a
// display connection of our own so they do not depend on the toolkit's. Each
// combination is grabbed also with NumLock and CapsLock held, which would
// otherwise change the modifier state and let the key through. A press comes
// back as pressed(id) on the thread that owns the object.
class X11HotKeys : public QObject {
    Q_OBJECT

public:
    enum class GrabResult { grabbed, inUse, noSuchKey, unavailable };

    // Opens the display that DISPLAY names; isAvailable() is false without one.
    explicit X11HotKeys(QObject* parent = nullptr);
    ~X11HotKeys() override;

    bool isAvailable() const;
    // Releases every grab made through this object.
    void clear();
    // Grabs the combination under `id`; inUse when another client holds it.
    GrabResult grab(int id, const HotKeyCombo& combo);

signals:
    void pressed(int id);

private:
    struct Grab {
        int id = 0;
        uint8_t keycode = 0;
        uint16_t modifiers = 0;
    };

    void readEvents();
    void loadKeyboard();
    std::vector<uint8_t> keycodesOf(uint32_t keysym) const;
    uint16_t maskOf(uint32_t keysym) const;
    uint16_t ignoredMask() const;

    xcb_connection_t* m_connection = nullptr;
    uint32_t m_root = 0;
    QSocketNotifier* m_notifier = nullptr;
    std::vector<Grab> m_grabs;
    // The keyboard map: keysyms per keycode, from the server.
    uint8_t m_minKeycode = 0;
    uint8_t m_keysymsPerKeycode = 0;
    std::vector<uint32_t> m_keysyms;
    // Which modifier bits the server gives NumLock and the Alt and Super keys.
    uint16_t m_numLockMask = 0;
    uint16_t m_altMask = 0;
    uint16_t m_superMask = 0;
};

} // namespace tarnel
