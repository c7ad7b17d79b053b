#include "platform/JournalQuery.h"

#include <gtest/gtest.h>

using namespace tarnel;

TEST(JournalQuery, ValuesNeverBecomeOptionsOrExtraMatches)
{
    EXPECT_EQ(journalMatch("_EXE", "/usr/bin/a b"), "_EXE=/usr/bin/a b");
    EXPECT_EQ(journalMatch("_COMM", "--all"), "_COMM=--all");
    EXPECT_FALSE(journalMatch("--since", "x").has_value());
    EXPECT_FALSE(journalMatch("_PID X", "1").has_value());
    EXPECT_FALSE(journalMatch("", "1").has_value());
    EXPECT_FALSE(journalMatch("pid", "1").has_value());

    JournalQuery query;
    query.matchGroups = { { "_EXE=/a" }, {}, { "_PID=1", "_PID=2" } };
    query.source = JournalSource::directory("-weird");
    const auto args = query.arguments();
    // Options carry their values in the same argument; groups are joined by "+".
    EXPECT_NE(std::find(args.begin(), args.end(), "--directory=-weird"), args.end());
    const std::vector<std::string> tail(args.end() - 4, args.end());
    EXPECT_EQ(tail, (std::vector<std::string> { "_EXE=/a", "+", "_PID=1", "_PID=2" }));
    EXPECT_TRUE(JournalSource::defaultJournal().arguments().empty());
}
