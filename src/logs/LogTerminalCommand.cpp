/*
 * Builds the words of a journalctl command from a journal query and the window's filter.
 * `logTerminalCommand` first narrows the query by priority and process, and only then asks it for
 * its arguments, so both reach the command. Whatever the arguments cannot match is collected as
 * phrases in `unexpressed`. `firstLineOf` joins those phrases into one sentence, and
 * `terminalWords` wraps the command in a shell that prints the sentence before journalctl starts.
 */
#include "logs/LogTerminalCommand.h"

#include "logs/LogLevel.h"
#include "logs/Utf8.h"

#include <algorithm>
#include <cstring>

namespace tarnel {
namespace {

// The journal priorities a level stands for, most severe first.
std::pair<int, int> priorities(LogLevel level)
{
    switch (level) {
    case LogLevel::Fault: return { 0, 2 };
    case LogLevel::Error: return { 3, 3 };
    case LogLevel::Default: return { 4, 5 };
    case LogLevel::Info: return { 6, 6 };
    case LogLevel::Debug: return { 7, 7 };
    }
    return { 0, 7 };
}

std::string joined(const std::vector<std::string>& parts, const char* between)
{
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty())
            text += between;
        text += part;
    }
    return text;
}

// Outside text (unit names, the search) on a terminal line: no control characters.
std::string printable(const std::string& text)
{
    std::string out = repairUtf8(text);
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and count
    // as control characters, which would blank out every non-ASCII letter.
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    }
    return out;
}

std::string trimmed(const std::string& text)
{
    const size_t from = text.find_first_not_of(" \t\n");
    if (from == std::string::npos)
        return {};
    return text.substr(from, text.find_last_not_of(" \t\n") - from + 1);
}

} // namespace

std::string firstLineOf(const LogTerminalCommand& command)
{
    if (command.unexpressed.empty())
        return {};
    return "journalctl can't filter all the window does: " + joined(command.unexpressed, "; ") + ".";
}

std::vector<std::string> LogTerminalCommand::terminalWords() const
{
    const std::string line = firstLineOf(*this);
    if (line.empty())
        return words;
    // The line is an argument of its own, printed as it stands, never read as shell text.
    std::vector<std::string> wrapped { "sh", "-c", "printf '%s\\n\\n' \"$1\"; shift; exec \"$@\"", "sh", line };
    // The shell takes the second "sh" as $0 and the line as $1. After the shift, "$@" is exactly
    // these words, so an argument with spaces in it stays one argument, and exec puts journalctl
    // in the shell's place.
    wrapped.insert(wrapped.end(), words.begin(), words.end());
    return wrapped;
}

std::string literalPattern(const std::string& text)
{
    std::string pattern;
    for (char c : text) {
        // strchr also finds the terminating zero of its string, so without the first test a NUL
        // would count as a special character. The text "a.b" becomes "a\.b".
        if (c != '\0' && std::strchr("\\^$.|?*+()[]{}", c))
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

LogTerminalCommand logTerminalCommand(JournalQuery query, const LogFilter& filter)
{
    LogTerminalCommand command;
    auto& notes = command.unexpressed;

    // Levels: the priorities they cover, inside what the read takes.
    std::vector<bool> wanted(8, false);
    // Error and Info on a read of 0 to 7 mark priorities 3 and 6. The range becomes 3 to 6, and
    // since 4 and 5 inside it are unmarked, a note says so. The bounds keep p within 0 to 7
    // whatever range the query has.
    for (LogLevel level : filter.levels) {
        const auto [from, to] = priorities(level);
        for (int p = std::max(from, query.highestPriority); p <= std::min(to, query.lowestPriority); ++p)
            wanted[static_cast<size_t>(p)] = true;
    }
    const auto first = std::find(wanted.begin(), wanted.end(), true);
    if (first != wanted.end()) {
        const int from = static_cast<int>(first - wanted.begin());
        // The distance from the reverse match to rend is the index of the last marked priority
        // plus one, hence the minus one.
        const int to = static_cast<int>(wanted.rend() - std::find(wanted.rbegin(), wanted.rend(), true)) - 1;
        if (std::find(wanted.begin() + from, wanted.begin() + to + 1, false) != wanted.begin() + to + 1) {
            std::vector<std::string> names;
            for (LogLevel level : filter.levels)
                names.emplace_back(logLevelTitle(level));
            notes.push_back("it also shows the levels between " + joined(names, " and "));
        }
        query.highestPriority = from;
        query.lowestPriority = to;
    }

    // The process: one more match in every group, so each keeps its own.
    if (filter.process) {
        if (auto match = journalMatch("_COMM", *filter.process)) {
            // A query without groups has nothing to append to, so it gets one empty group to carry
            // the process match.
            if (query.matchGroups.empty())
                query.matchGroups.push_back({});
            for (auto& group : query.matchGroups)
                group.push_back(*match);
        }
    }
    if (!filter.hiddenSubsystems.empty()) {
        std::vector<std::string> units;
        for (const auto& unit : filter.hiddenSubsystems)
            units.push_back(printable(unit));
        notes.push_back("it also shows " + joined(units, ", ") + ", which the window hides");
    }

    command.words = { "journalctl" };
    for (auto& argument : query.terminalArguments())
        command.words.push_back(std::move(argument));
    const std::string search = trimmed(filter.search);
    if (!search.empty()) {
        command.words.push_back("--case-sensitive=false");
        command.words.push_back("--grep=" + literalPattern(search));
        notes.push_back("it looks for \u201c" + printable(search) + "\u201d in messages only, not in process and unit names");
    }
    return command;
}

} // namespace tarnel
