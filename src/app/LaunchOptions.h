#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// What the desktop program's arguments and environment ask of this launch.
struct LaunchOptions {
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

// A desktop session to show windows in: DISPLAY or WAYLAND_DISPLAY is set.
bool hasDisplay(const std::function<std::optional<std::string>(const char*)>& environment);

// The one line printed without a display.
extern const char* const NoDisplayMessage;

} // namespace tarnel
