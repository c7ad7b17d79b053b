#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The short command line shown for a process: a shell's script, or the program's
// bare name with its arguments; the project folder + "/" reads "./", home "~".
std::optional<std::string> displayCommand(const std::vector<std::string>& arguments,
    const std::string& projectFolder, const std::string& home);

// A command line a shell can run to start the same program again, every word
// kept exactly and quoted where needed (an empty word as ''). Absent without a
// first word, and for a
// process that rewrote its title into one word with blanks: a title is not a
// command, so it is never run again.
std::optional<std::string> shellQuotedCommand(const std::string& executable,
    const std::vector<std::string>& arguments);

// True when the text holds a character outside the letters and digits of any
// script and "-_./:=@%+,".
bool needsShellQuoting(std::string_view text);

// The word in single quotes, each single quote written as '\''.
std::string singleQuoted(std::string_view word);

// The word as it is when it needs no quoting, else singleQuoted; an empty word is ''.
std::string shellWord(std::string_view word);

// The text as a file-name part: letters and digits of any script, "-" and "_" stay,
// every other character becomes one "-".
std::string safeFileName(std::string_view text);

// The process names that count as shells (any shell, by its executable) and terminal multiplexers.
bool isShellName(std::string_view name);

// The script file a shell's arguments name to run ("./dev.sh" of "bash ./dev.sh",
// "run.sh" of "sh -e run.sh"); none for an interactive or login shell nor for `-c` text.
std::optional<std::string> scriptFileArgument(const std::vector<std::string>& arguments);
// True when scriptFileArgument names one.
bool runsScriptFile(const std::vector<std::string>& arguments);

} // namespace tarnel
