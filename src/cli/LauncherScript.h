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
// What is at the script path: nothing, our launcher, or something else (never touched).
enum class LauncherState { absent, ours, foreign };
LauncherState launcherState(const std::filesystem::path& home);
// The sentence for something at the path that is not our launcher.
std::string foreignLauncherSentence(const std::filesystem::path& home);

// Writes the script atomically with mode 0755. Returns the sentence for the
// user when it fails, or when something that is not our script is in the way.
std::optional<std::string> installCommandLineTool(const std::filesystem::path& home, const std::string& executable);

// Removes our script; anything else at the path is left alone, with a sentence
// saying so, and a removal that fails says why. Nothing there is fine.
std::optional<std::string> uninstallCommandLineTool(const std::filesystem::path& home);

// The running executable's own path (/proc/self/exe), empty when unreadable.
std::string currentExecutablePath();

} // namespace tarnel
