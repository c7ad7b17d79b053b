#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnel::ServerControl {

struct TerminalSetup {
    std::filesystem::path scriptFolder; // private to the user: $XDG_RUNTIME_DIR
    std::string terminal;               // $TERMINAL, else x-terminal-emulator
    std::string shell;                  // the user's login shell
};

TerminalSetup systemTerminalSetup();

// The script a terminal runs: it removes itself, enters the folder (ending when it
// can't) and runs the command, each word quoted, in the user's login shell.
std::string terminalScript(const std::vector<std::string>& words, const std::string& folder, const std::string& shell);

// Runs a command (its argument words, never display text) in a new terminal window
// in the folder. Absent when the terminal was started, else what failed.
std::optional<std::string> openInTerminal(const std::vector<std::string>& words, const std::string& folder,
    const TerminalSetup& setup = systemTerminalSetup());

// Opens a terminal window whose shell starts in the folder: the terminal program is started
// with no arguments and the folder (its bytes unchanged) as its working directory, so no
// shell ever reads the path. Absent when the terminal was started, else what failed.
std::optional<std::string> openTerminalIn(const std::string& folder, const TerminalSetup& setup = systemTerminalSetup());

} // namespace tarnel::ServerControl
