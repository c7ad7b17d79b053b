#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// What the desktop program's arguments and environment ask of this launch.
struct LaunchOptions {
    // `--help` (or `-h`) and `--version` ask for a text on the terminal, not a window.
    enum class Info { none, help, version };
    Info info = Info::none;
    // Start without opening the main window: a login-item launch (the autostart
    // entry sets TARNEL_BACKGROUND), a relaunch after an update, or the
    // variable set by hand. Everything else starts as usual.
    bool hiddenStart = false;
    // Files and folders given on the command line (the desktop entry's %F),
    // made absolute against the working folder.
    std::vector<std::string> paths;

    // `arguments` without the program's own name; `environment` looks a variable up.
    static LaunchOptions parse(const std::vector<std::string>& arguments,
        const std::function<std::optional<std::string>(const char*)>& environment, const std::string& workingDir);
};

// Why each given path cannot be measured ("/x: no such folder", "/x: not a folder"), in
// the order given; empty when every one is an existing folder.
std::vector<std::string> unusableFolders(const std::vector<std::string>& paths);

// A desktop session to show windows in: DISPLAY or WAYLAND_DISPLAY is set.
bool hasDisplay(const std::function<std::optional<std::string>(const char*)>& environment);

// The one line printed without a display.
extern const char* const NoDisplayMessage;

// What `tarnel --help` prints.
extern const char* const LaunchUsageText;

} // namespace tarnel
