/*
 * Turns the two stored shortcut settings into live shortcuts, through X11 when it is available and
 * otherwise through the desktop portal. registerKeys() starts over each time: it releases the X11
 * grabs, resets the count and the message, then asks for what the settings want now. X11 answers
 * at once, while the portal answers later through bound(), which fills in the count and a message
 * if something was not granted. trackSettings() registers once and then again from the event loop
 * after a relevant setting changes.
 */
#include "app/GlobalHotKey.h"

#include "model/Preferences.h"
#include "platform/HotKeyCombo.h"
#include "platform/desktop/PortalGlobalShortcuts.h"
#include "platform/desktop/X11HotKeys.h"

#include <QPointer>
#include <QTimer>

namespace tarnel {

GlobalHotKey::GlobalHotKey(Preferences& preferences, X11HotKeys* x11, PortalGlobalShortcuts* portal, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_x11(x11)
    , m_portal(portal)
{
    // Acted on from the event loop, never inside the X event or bus signal handling.
    const auto later = [this](int id) { QTimer::singleShot(0, this, [this, id] { emit pressed(id); }); };
    if (m_x11)
        connect(m_x11, &X11HotKeys::pressed, this, later);
    if (m_portal) {
        connect(m_portal, &PortalGlobalShortcuts::pressed, this, later);
        // An answer that grants everything leaves the message alone, so the one registerKeys()
        // sets for a key it couldn't translate stays visible although the other shortcut works.
        connect(m_portal, &PortalGlobalShortcuts::bound, this, [this](const QList<int>& ids, bool refused) {
            m_registered = int(ids.size());
            if (refused)
                setMessage(QString::fromUtf8(UnavailableMessage));
            else if (m_registered < m_portalWanted)
                setMessage(QString::fromUtf8(InUseMessage));
        });
    }
}

GlobalHotKey::~GlobalHotKey() = default;

void GlobalHotKey::setMessage(std::optional<QString> message)
{
    // Setting the same text again sends no signal; clearing at the start of registerKeys() is
    // therefore silent unless a message was showing.
    if (m_message == message)
        return;
    m_message = std::move(message);
    emit messageChanged();
}

void GlobalHotKey::registerKeys()
{
    // Comes before the early returns below, so a shortcut that was just switched off does not stay
    // grabbed.
    if (m_x11)
        m_x11->clear();
    m_registered = 0;
    setMessage(std::nullopt);

    const Preferences& settings = m_preferences;
    const bool x11 = m_x11 && m_x11->isAvailable();
    const bool portal = !x11 && m_portal && m_portal->isAvailable();
    if (!settings.globalShortcut() && !settings.windowShortcut()) {
        if (portal)
            m_portal->bind({});
        return;
    }
    if (!x11 && !portal) {
        setMessage(QString::fromUtf8(UnavailableMessage));
        return;
    }
    struct Wanted {
        int id;
        bool on;
        int64_t key;
        int64_t modifiers;
    };
    const Wanted wanted[] = {
        { PanelId, settings.globalShortcut(), settings.panelShortcutKey(), settings.panelShortcutModifiers() },
        { WindowId, settings.windowShortcut(), settings.windowShortcutKey(), settings.windowShortcutModifiers() },
    };
    if (portal) {
        // The desktop decides (and may ask the user); the answer comes back through bound().
        std::map<int, PortalGlobalShortcuts::Shortcut> shortcuts;
        bool unknownKey = false;
        for (const Wanted& hotKey : wanted) {
            if (!hotKey.on)
                continue;
            if (const auto combo = HotKeyCombo::fromStored(hotKey.key, hotKey.modifiers))
                shortcuts[hotKey.id] = { QString::fromUtf8(hotKey.id == PanelId ? "Show or hide the Tarnel panel"
                                                                                : "Open the Tarnel window"),
                    *combo };
            else
                unknownKey = true;
        }
        // Set before bind(), because bound() measures its answer against it: two wanted and one
        // granted gives a count of 1 and the in-use message.
        m_portalWanted = int(shortcuts.size());
        if (unknownKey)
            setMessage(QString::fromUtf8(InUseMessage));
        m_portal->bind(shortcuts);
        return;
    }
    // The two grabs are independent: when the panel's fails and the window's succeeds, the count
    // ends at 1 and the in-use message still shows.
    for (const Wanted& hotKey : wanted) {
        if (!hotKey.on)
            continue;
        const auto combo = HotKeyCombo::fromStored(hotKey.key, hotKey.modifiers);
        // A key with no counterpart on this keyboard cannot be had either.
        if (combo && m_x11->grab(hotKey.id, *combo) == X11HotKeys::GrabResult::grabbed)
            ++m_registered;
        else
            setMessage(QString::fromUtf8(InUseMessage));
    }
}

void GlobalHotKey::trackSettings()
{
    registerKeys();
    m_tracking = m_preferences.changed().connect([this](const PreferenceKey& key) {
        switch (key) {
        case PreferenceKey::globalShortcut:
        case PreferenceKey::panelShortcutKey:
        case PreferenceKey::panelShortcutModifiers:
        case PreferenceKey::windowShortcut:
        case PreferenceKey::windowShortcutKey:
        case PreferenceKey::windowShortcutModifiers:
            break;
        default:
            return;
        }
        // Several settings change together when the user records a shortcut: one registration covers them.
        if (m_pending)
            return;
        // Reset in the timer before registerKeys() runs, so a setting changed during that
        // registration schedules another one instead of being dropped.
        m_pending = true;
        QPointer<GlobalHotKey> self = this;
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            self->m_pending = false;
            self->registerKeys();
        });
    });
}

} // namespace tarnel
