/*
 * Sorts the command line into a text request, a hidden start and a list of absolute paths, and
 * offers two checks on the result: whether the paths are folders and whether there is a display.
 * The environment comes in as a function, so nothing here reads the process's own variables.
 */
#include "app/LaunchOptions.h"

#include <algorithm>
#include <filesystem>

namespace tarnel {

const char* const NoDisplayMessage
    = "tarnel: no display to show a window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
      "in a terminal, run `tarnel --cli`";

const char* const LaunchUsageText
    = "tarnel: a system monitor for developers\n"
      "\n"
      "  tarnel                 open the window (or bring it back when Tarnel already runs)\n"
      "  tarnel FOLDER          measure a folder in the storage explorer\n"
      "  tarnel --cli [COMMAND] the dev servers from a terminal (tarnel --cli help)\n"
      "  tarnel --version       print the version\n"
      "\n"
      "TARNEL_BACKGROUND=1 starts it without opening the window.";

namespace {

constexpr const char* UpdatedFrom = "--tarnel-updated-from";

} // namespace

LaunchOptions LaunchOptions::parse(const std::vector<std::string>& arguments,
    const std::function<std::optional<std::string>(const char*)>& environment, const std::string& workingDir)
{
    LaunchOptions options;
    // Searched for ahead of the loop, since its presence anywhere hides the window and spares the
    // lookup; otherwise TARNEL_BACKGROUND counts when set at all, even to an empty value.
    const bool updated = std::find(arguments.begin(), arguments.end(), UpdatedFrom) != arguments.end();
    // The environment is read only when the arguments do not already decide.
    options.hiddenStart = updated || environment("TARNEL_BACKGROUND").has_value();

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == UpdatedFrom) {
            // Skipped so that it isn't taken for a folder; when nothing follows, the loop simply
            // ends.
            ++i; // the version that follows
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            options.info = Info::help;
            continue;
        }
        if (argument == "--version") {
            // Help wins over version in either order.
            if (options.info == Info::none)
                options.info = Info::version;
            continue;
        }
        if (argument.empty() || argument.starts_with("-"))
            continue;
        std::filesystem::path path(argument);
        // With the working folder /home/u, "../x" becomes /home/x; the normalising is purely
        // textual and does not resolve symbolic links.
        if (path.is_relative())
            path = std::filesystem::path(workingDir) / path;
        options.paths.push_back(path.lexically_normal().string());
    }
    return options;
}

std::vector<std::string> unusableFolders(const std::vector<std::string>& paths)
{
    std::vector<std::string> reasons;
    for (const std::string& path : paths) {
        std::error_code error;
        const auto status = std::filesystem::status(path, error);
        // The status follows symbolic links, so a link to a folder passes.
        if (std::filesystem::is_directory(status))
            continue;
        reasons.push_back(path + (std::filesystem::exists(status) ? ": not a folder" : ": no such folder"));
    }
    return reasons;
}

bool hasDisplay(const std::function<std::optional<std::string>(const char*)>& environment)
{
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY" }) {
        const auto value = environment(name);
        // A variable that is set but empty counts as no display.
        if (value && !value->empty())
            return true;
    }
    return false;
}

} // namespace tarnel
