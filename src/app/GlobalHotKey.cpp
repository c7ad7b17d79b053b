#include "app/GlobalHotKey.h"

#include "model/Preferences.h"
#include "platform/HotKeyCombo.h"
#include "platform/desktop/X11HotKeys.h"

#include <QPointer>
#include <QTimer>

namespace tarnel {

GlobalHotKey::GlobalHotKey(Preferences& preferences, X11HotKeys* x11, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_x11(x11)
{
    if (m_x11)
        connect(m_x11, &X11HotKeys::pressed, this, [this](int id) {
            // Acted on from the event loop, never inside the X event handling.
            QTimer::singleShot(0, this, [this, id] { emit pressed(id); });
        });
}

GlobalHotKey::~GlobalHotKey() = default;

void GlobalHotKey::setMessage(std::optional<QString> message)
{
    if (m_message == message)
        return;
    m_message = std::move(message);
    emit messageChanged();
}

void GlobalHotKey::registerKeys()
{
    if (m_x11)
        m_x11->clear();
    m_registered = 0;
    setMessage(std::nullopt);

    const Preferences& settings = m_preferences;
    if (!settings.globalShortcut() && !settings.windowShortcut())
        return;
    if (!m_x11 || !m_x11->isAvailable()) {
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
