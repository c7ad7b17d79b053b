#pragma once

#include "logs/LogFilter.h"
#include "platform/JournalQuery.h"

#include <string>
#include <vector>

namespace tarnel {

// The window's read and its view filter as one journalctl command for a terminal: the
// filter's process (`_COMM`), levels (a priority range) and search text (`--grep`, any
// case, the text taken literally) narrow the read where journalctl can say it. What it
// cannot (levels with a gap between them, hidden units, the search's look beyond the
// message) is said on the terminal's first line, before journalctl runs.
struct LogTerminalCommand {
    std::vector<std::string> words;       // journalctl and its arguments
    std::vector<std::string> unexpressed; // each a phrase of the first line; empty: none

    // What the terminal runs: the words, after the first line when there is one.
    std::vector<std::string> terminalWords() const;
};

// "journalctl can't filter all the window does: …." naming what it leaves to the window; empty when nothing.
std::string firstLineOf(const LogTerminalCommand& command);

LogTerminalCommand logTerminalCommand(JournalQuery query, const LogFilter& filter);

// A regular expression that matches the text as it stands.
std::string literalPattern(const std::string& text);

} // namespace tarnel
