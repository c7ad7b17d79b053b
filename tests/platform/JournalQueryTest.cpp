/*
 * Checks the argument lists that a journal query is turned into, without running any tool. Single
 * matches go through journalMatch, which refuses bad field names, while arguments() and
 * terminalArguments() render one query for two readers that must select the same entries.
 */
#include "platform/JournalQuery.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarnel;

TEST(JournalQuery, ValuesNeverBecomeOptionsOrExtraMatches)
{
    EXPECT_EQ(journalMatch("_EXE", "/usr/bin/a b"), "_EXE=/usr/bin/a b");
    EXPECT_EQ(journalMatch("_COMM", "--all"), "_COMM=--all");
    // Only the field name can be refused: here a leading dash, a space, an empty name and lower
    // case. A value may hold anything, since it follows the "=" in the same argument.
    EXPECT_FALSE(journalMatch("--since", "x").has_value());
    EXPECT_FALSE(journalMatch("_PID X", "1").has_value());
    EXPECT_FALSE(journalMatch("", "1").has_value());
    EXPECT_FALSE(journalMatch("pid", "1").has_value());

    JournalQuery query;
    // The empty group in the middle must vanish together with its separator. A stray second "+"
    // would push "_EXE=/a" out of the last four arguments compared below.
    query.matchGroups = { { "_EXE=/a" }, {}, { "_PID=1", "_PID=2" } };
    query.source = JournalSource::directory("-weird");
    const auto args = query.arguments();
    // Options carry their values in the same argument; groups are joined by "+".
    EXPECT_NE(std::find(args.begin(), args.end(), "--directory=-weird"), args.end());
    const std::vector<std::string> tail(args.end() - 4, args.end());
    EXPECT_EQ(tail, (std::vector<std::string> { "_EXE=/a", "+", "_PID=1", "_PID=2" }));
    EXPECT_TRUE(JournalSource::defaultJournal().arguments().empty());
}

TEST(JournalQuery, TheTerminalReadsTheSameSelectionAsLinesThroughThePager)
{
    JournalQuery query;
    query.matchGroups = { { "_PID=7" } };
    query.sinceSeconds = 100;
    query.untilSeconds = 200;
    query.highestPriority = 0;
    query.lowestPriority = 3;
    const auto shown = query.terminalArguments();
    EXPECT_EQ(shown, (std::vector<std::string> { "--output=short-iso", "--since=@100", "--until=@200", "--priority=0..3", "_PID=7" }));
    // The reader's selection is the same after its own output options.
    const auto read = query.arguments();
    // The first shown argument is the output format, so it is skipped. The other four must equal
    // the last four of the reader's list, in the same order.
    EXPECT_TRUE(std::equal(shown.begin() + 1, shown.end(), read.end() - static_cast<long>(shown.size() - 1)));
    EXPECT_NE(std::find(read.begin(), read.end(), "--no-pager"), read.end());

    query.follow = true;
    query.untilSeconds.reset();
    const auto live = query.terminalArguments();
    EXPECT_NE(std::find(live.begin(), live.end(), "--follow"), live.end());
    EXPECT_EQ(std::find(live.begin(), live.end(), "--no-pager"), live.end());
}
