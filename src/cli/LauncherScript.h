#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarnel {

// The `tarnel` command of the user's shell: a small /bin/sh script in
// ~/.local/bin that runs Tarnel's executable in command-line mode. It
// remembers where the executable was when it was installed and otherwise looks
// in the usual install folders. The settings screen installs and removes it.

// The second line of the script; only a file carrying it is ever replaced or removed.
extern const std::string_view launcherMarker;

// ~/.local/bin/tarnel below the given home folder.
std::filesystem::path launcherScriptPath(const std::filesystem::path& home);

// The script text for the executable at `executable`.
std::string launcherScriptText(const std::string& executable);

// True when something exists at the script path.
bool commandLineToolInstalled(const std::filesystem::path& home);

// Writes the script atomically with mode 0755. Returns the sentence for the
// user when it fails, or when something that is not our script is in the way.
std::optional<std::string> installCommandLineTool(const std::filesystem::path& home, const std::string& executable);

// Removes our script; anything else at the path is left alone, with a sentence
// saying so. Nothing there is fine.
std::optional<std::string> uninstallCommandLineTool(const std::filesystem::path& home);

// The running executable's own path (/proc/self/exe), empty when unreadable.
std::string currentExecutablePath();

} // namespace tarnel
