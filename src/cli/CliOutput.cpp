#include "cli/CliOutput.h"

#include <cstdio>
#include <string>

namespace tarnel {

void printLine(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

void printRaw(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void printError(std::string_view message)
{
    std::string buffer = "tarnel: ";
    buffer += message;
    buffer += '\n';
    // Standard output first, so that the two streams read in order on one terminal.
    std::fflush(stdout);
    std::fwrite(buffer.data(), 1, buffer.size(), stderr);
    std::fflush(stderr);
}

void flushOutput()
{
    std::fflush(stdout);
}

} // namespace tarnel
