#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tarnel {

class AppModel;
class GitHubLookup;
class GlobalHotKey;
class HistoryStore;
class Preferences;
class Updater;

// How this session takes global shortcuts: key grabs on the X11 root window, the desktop
// portal's shortcuts (a Wayland session that offers them), or neither.
enum class ShortcutSession { x11, portal, none };

// What the settings window acts on besides the settings: the model with its live figures,
// the history file, the pull-request lookup, the hot-key service, the home folder of the
// command-line launcher, and a worker for slow reads. Everything but the model and the
// settings may be absent; the cards that need it then say so or leave it out.
struct SettingsContext {
    SettingsContext(AppModel& model, Preferences& preferences)
        : model(model)
        , preferences(preferences)
    {
    }

    AppModel& model;
    Preferences& preferences;
    HistoryStore* history = nullptr;
    GitHubLookup* github = nullptr;
    GlobalHotKey* hotKeys = nullptr;
    Updater* updater = nullptr;                    // absent where the program cannot update itself
    ShortcutSession shortcuts = ShortcutSession::none;
    std::filesystem::path home;
    std::string executable;                        // what the launcher runs
    std::optional<std::string> ownBundlePath;      // never an example app
    std::string internetHost;                      // the public address the connection measurement pings
    bool waylandSession = false;                   // windows' taskbar entries and icons are the desktop's
    // Runs work off the main thread; its result comes back through postToMain.
    std::function<void(std::function<void()>)> background;
};

} // namespace tarnel
