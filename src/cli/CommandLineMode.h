#pragma once

#include "cli/CliContext.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The usage text, without a final line feed.
extern const std::string_view usageText;

// What `tarnel help` prints: the usage, the options every command takes and the
// exit statuses; without a final line feed.
std::string helpText();

// True when the process was started for the command-line mode or the
// privileged scan: its second argument is exactly "--cli" or "--tarnel-lens-scan".
bool isCommandLineLaunch(int argc, const char* const* argv);

// The remaining arguments split up: every argument starting with "-" is an
// option wherever it stands; the others are positional, command word first.
struct CommandArguments {
    std::set<std::string> options;
    std::vector<std::string> positional;
};
CommandArguments splitArguments(const std::vector<std::string>& arguments);

// Runs one command (arguments after "--cli") and returns its exit status.
int runCommandLine(const std::vector<std::string>& arguments, CliContext& context);

// The command-line mode of the executable: makes the readers, runs the command
// and ends the process with its status. Never returns.
[[noreturn]] void runCommandLineMode(int argc, const char* const* argv);

} // namespace tarnel
