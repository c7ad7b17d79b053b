#pragma once

#include "base/Signal.h"

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QAction;

namespace tarnel {

class AppModel;
class Preferences;
class Updater;

// Whether the program may quit now to install an update nobody asked for: nothing
// of it on screen (`windowShown`: any window at all), no app volume or idle watch
// that quitting would drop, and no scan, removal (cloud ones included) or server
// restart under way.
bool quietInstallAllowed(AppModel& model, bool windowShown);

// The updater inside the desktop program: its timers on the main loop, the test
// that nothing of the program is in sight or busy before a quiet install, the
// "Check for Updates…" items, the notice of a completed update and the install
// at quit.
class DesktopUpdater : public QObject {
public:
    // `windowShown` tells whether any window of the program is on screen.
    DesktopUpdater(Updater& updater, AppModel& model, Preferences& preferences, std::function<bool()> windowShown,
        QObject* parent = nullptr);

    // Adds "Check for Updates…" after the menu's `anchor` item.
    void addMenuItem(QAction* anchor);
    // The launch bookkeeping and the check schedule; `arguments` start with the program.
    void start(const std::vector<std::string>& arguments);
    // At quit: installs a ready update without relaunching, then stops.
    void quit();

private:
    void showNotice();
    // A check asked for from a menu, whose outcome the window tells once the check has ended.
    void checkFromMenu();
    void tellOutcome();

    Updater& m_updater;
    AppModel& m_model;
    Connection m_windowTracking;
    Connection m_noticeTracking;
    Connection m_outcomeTracking;
};

} // namespace tarnel
