#pragma once

#include "platform/ProcessArguments.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// How a running process can be started again, from the facts it gives: its
// argument words, its executable, its environment and its folder.
namespace launchCommand {

// True when the first argument word names the executable: by the same file name,
// or as a path (absolute, relative to the folder, or through the PATH of the
// process's own environment) that leads to it. A process that wrote its own title
// over its arguments ("devserver", "npm run dev") fails this.
bool namesExecutable(const ProcessArguments& process, const std::string& directory);

// The words of a script started through its interpreter line (`./serve.py`,
// `serve.sh` found on the PATH), as they were given: the interpreter the kernel
// put before them left out. Absent for a process that is no such script.
std::optional<std::vector<std::string>> scriptWords(const ProcessArguments& process, const std::string& directory);

// The first word as a path to run: a bare word found through the process's own
// PATH where that entry leads to the executable (a virtualenv's python or a
// version manager's shim stays as it is), else the executable itself; a word
// with a slash stays.
std::string programWord(const ProcessArguments& process, const std::string& directory);

// The command a package runner's child gives for its parent, whose title was
// rewritten: "npm run dev" (with the words after "--" that the child's script
// text shows) or "npx <command>". Absent for a process npm did not start.
std::optional<std::string> packageRunnerCommand(const ProcessArguments& child);

// The shell text that starts the process again: its words exactly (none dropped
// or trimmed), each quoted, the first resolved by programWord; a shell's `-c`
// text as it stands; for a rewritten title, what a child of a package runner
// gives. The PATH and VIRTUAL_ENV of the process's environment are set for the
// command, so a login profile cannot take a virtualenv away. Absent when no fact
// is left to build from.
std::optional<std::string> command(const ProcessArguments& process, const std::string& directory,
    const std::vector<ProcessArguments>& children = {});

} // namespace launchCommand

} // namespace tarnel
