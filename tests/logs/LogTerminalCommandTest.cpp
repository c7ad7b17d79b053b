/*
 * Checks the journalctl command offered for what a log window shows. The journal query gives the
 * time range and unit matches, and the filter narrows them further. Whatever journalctl can't
 * express is named in a line printed before it runs, so the command either shows the same entries
 * or says how it differs. Table cases compare the words one by one, and a last test feeds in
 * hostile-looking text.
 */
#include "logs/LogTerminalCommand.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarnel;

namespace {

// The window's read of one unit's errors and faults in a range, as the predicate makes it.
JournalQuery unitRead()
{
    // Two match groups mean either may hold: an entry from the system unit or from the user unit.
    // The command joins them with "+".
    JournalQuery query;
    query.matchGroups = { { "_SYSTEMD_UNIT=api.service" }, { "_SYSTEMD_USER_UNIT=api.service" } };
    query.sinceSeconds = 100;
    query.untilSeconds = 200;
    query.highestPriority = 0;
    query.lowestPriority = 6;
    return query;
}

} // namespace

TEST(LogTerminalCommand, PassesWhatTheWindowFiltersOnAndNamesTheRest)
{
    struct Case {
        const char* name;
        LogFilter filter;
        std::vector<std::string> selection; // the words after journalctl's --output
        std::string firstLine;
    };
    LogFilter faults;
    faults.levels = { LogLevel::Fault };
    LogFilter onlyApi = faults;
    onlyApi.process = "api";
    LogFilter gap;
    // A priority option takes one unbroken range, so Fault and Info together widen to 0..6, and
    // the levels between them must be named in the line.
    gap.levels = { LogLevel::Fault, LogLevel::Info };
    LogFilter searched;
    // The outer blanks are trimmed and the parentheses escaped, so the pattern finds "time(out)"
    // itself rather than a group.
    searched.search = "  time(out) ";
    LogFilter hidden;
    hidden.hiddenSubsystems = { "db.service" };
    const std::vector<std::string> groups { "_SYSTEMD_UNIT=api.service", "+", "_SYSTEMD_USER_UNIT=api.service" };
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // A match after "+" belongs to that group alone, so _COMM=api is repeated in both; given once,
    // it would leave the other group open to every process.
    const std::vector<Case> cases {
        { "no filter", {}, with({ "--since=@100", "--until=@200", "--priority=0..6" }, groups), "" },
        { "faults only", faults, with({ "--since=@100", "--until=@200", "--priority=0..2" }, groups), "" },
        { "one process, in every group", onlyApi,
            { "--since=@100", "--until=@200", "--priority=0..2", "_SYSTEMD_UNIT=api.service", "_COMM=api", "+",
                "_SYSTEMD_USER_UNIT=api.service", "_COMM=api" },
            "" },
        { "levels with a gap", gap, with({ "--since=@100", "--until=@200", "--priority=0..6" }, groups),
            "journalctl can't filter all the window does: it also shows the levels between Info and Fault." },
        { "search text, taken literally", searched,
            with(with({ "--since=@100", "--until=@200", "--priority=0..6" }, groups),
                { "--case-sensitive=false", "--grep=time\\(out\\)" }),
            "journalctl can't filter all the window does: it looks for \u201ctime(out)\u201d in messages only, not in "
            "process and unit names." },
        { "hidden units", hidden, with({ "--since=@100", "--until=@200", "--priority=0..6" }, groups),
            "journalctl can't filter all the window does: it also shows db.service, which the window hides." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto command = logTerminalCommand(unitRead(), c.filter);
        // Must hold before the selection is taken from the third word on, or the iterator range
        // would be invalid.
        ASSERT_GE(command.words.size(), 2u);
        EXPECT_EQ(command.words[0], "journalctl");
        EXPECT_EQ(command.words[1], "--output=short-iso");
        EXPECT_EQ(std::vector<std::string>(command.words.begin() + 2, command.words.end()), c.selection);
        EXPECT_EQ(firstLineOf(command), c.firstLine);
        const auto run = command.terminalWords();
        if (c.firstLine.empty()) {
            // With nothing to explain, the command runs directly, without a shell around it.
            EXPECT_EQ(run, command.words);
            continue;
        }
        // The line is printed as an argument of its own, before journalctl runs with its words.
        ASSERT_EQ(run.size(), command.words.size() + 5);
        EXPECT_EQ(run[0], "sh");
        EXPECT_EQ(run[4], c.firstLine);
        // The five words before the command are the shell's own and the line, so the command's
        // words follow unchanged and are never parsed as shell text.
        EXPECT_TRUE(std::equal(command.words.begin(), command.words.end(), run.begin() + 5));
    }
}

TEST(LogTerminalCommand, OutsideTextStaysAnArgumentAndPrintable)
{
    LogFilter filter;
    // Looks like an option. It may appear only as the value in "_COMM=--all", never as a word of
    // its own, where journalctl would obey it.
    filter.process = "--all";
    // An escape sequence and, below, a line feed: printed raw, they could control the terminal or
    // fake a second line.
    filter.search = "a\x1b[2Jb";
    filter.hiddenSubsystems = { "evil\nunit" };
    const auto command = logTerminalCommand(unitRead(), filter);
    EXPECT_NE(std::find(command.words.begin(), command.words.end(), "_COMM=--all"), command.words.end());
    EXPECT_EQ(std::find(command.words.begin(), command.words.end(), "--all"), command.words.end());
    const std::string line = firstLineOf(command);
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(literalPattern("a.b*c"), "a\\.b\\*c");
}
