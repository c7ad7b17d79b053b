#pragma once

#include "base/Signal.h"

#include <QObject>
#include <QString>

#include <optional>

namespace tarnel {

class PortalGlobalShortcuts;
class Preferences;
class X11HotKeys;

// The two system-wide shortcuts: id 1 toggles the panel, id 2 opens the main
// window. register() drops every grab and makes the ones the settings ask for;
// trackSettings() does that again whenever one of the six shortcut settings
// changes. A combination another program holds leaves the other one working
// and sets message() for the settings card.
class GlobalHotKey : public QObject {
    Q_OBJECT

public:
    static constexpr int PanelId = 1;
    static constexpr int WindowId = 2;
    static constexpr const char* InUseMessage = "This shortcut is in use. Choose another combination.";
    static constexpr const char* UnavailableMessage = "Global shortcuts aren't available in this session.";

    // `x11` null: no X11 display; then the desktop portal, where `portal` offers
    // shortcuts. The object owns neither.
    GlobalHotKey(Preferences& preferences, X11HotKeys* x11, PortalGlobalShortcuts* portal = nullptr,
        QObject* parent = nullptr);
    ~GlobalHotKey() override;

    void registerKeys();
    void trackSettings();

    int registeredCount() const { return m_registered; }
    const std::optional<QString>& message() const { return m_message; }

signals:
    void pressed(int id);
    void messageChanged();

private:
    void setMessage(std::optional<QString> message);

    Preferences& m_preferences;
    X11HotKeys* m_x11;
    PortalGlobalShortcuts* m_portal;
    int m_registered = 0;
    int m_portalWanted = 0; // shortcuts asked of the portal in the last registration
    std::optional<QString> m_message;
    Connection m_tracking;
    bool m_pending = false;
};

} // namespace tarnel
