#pragma once

#include "ui/settings/SettingsContext.h"

#include <QObject>

#include <memory>

namespace tarnel {

class SettingsView;

// What the running program's settings window acts on: the shared model and settings, the
// history file, the pull-request lookup, the hot-key service with the session's way of
// taking shortcuts, this user's home folder and this executable.
SettingsContext desktopSettingsContext(AppModel& model, Preferences& preferences, GlobalHotKey* hotKeys,
    ShortcutSession shortcuts);

// True when a visible window of the program has "settings" in its object name (any case).
bool isSettingsWindowVisible();

// Makes the settings window on first use and brings it forward on every later one; it
// also keeps the application's icon and the kit's text size in step with the settings.
class SettingsWindowHost : public QObject {
    Q_OBJECT

public:
    SettingsWindowHost(SettingsContext context, QObject* parent = nullptr);
    ~SettingsWindowHost() override;

    void open();
    SettingsView* window() const { return m_window.get(); }

private:
    SettingsContext m_context;
    std::unique_ptr<SettingsView> m_window;
    Connection m_tracking;
};

} // namespace tarnel
