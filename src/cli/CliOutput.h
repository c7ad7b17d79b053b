#pragma once

#include <string_view>

namespace tarnel {

// Output of the command-line mode: whole lines on standard output, and error
// messages on standard error as one write each, starting with "tarnel: ".
void printLine(std::string_view text);
// Without a line feed, flushed at once (a question, a screen).
void printRaw(std::string_view text);
void printError(std::string_view message);
void flushOutput();

} // namespace tarnel
