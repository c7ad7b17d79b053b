#include "LogTestSupport.h"
#include "logs/LogParsing.h"

#include <gtest/gtest.h>

#include <random>

using namespace tarnel;
using namespace tarnel::test;

TEST(LogParser, MapsJournalFieldsToAnEntry)
{
    LogParser parser;
    auto e = parser.parse(R"({"__REALTIME_TIMESTAMP":"1700000000123456","PRIORITY":"3","_PID":"42","TID":"43",)"
                          R"("_COMM":"demo","SYSLOG_IDENTIFIER":"demo-tag","_EXE":"/usr/bin/demo",)"
                          R"("_SYSTEMD_UNIT":"demo.service","CODE_FILE":"src/main.c","MESSAGE":"failed 3 times"})");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->date, at(1700000000, 123456));
    EXPECT_EQ(e->level, LogLevel::Error);
    EXPECT_EQ(e->pid, 42);
    EXPECT_EQ(e->thread, 43u);
    EXPECT_EQ(e->process, "demo");
    EXPECT_EQ(e->processPath, "/usr/bin/demo");
    EXPECT_EQ(e->subsystem, "demo.service");
    EXPECT_EQ(e->category, "demo-tag");
    EXPECT_EQ(e->sender, "main.c");
    EXPECT_EQ(e->message, "failed 3 times");
    EXPECT_EQ(e->shape, logMessageShape("failed 9 times"));
    EXPECT_FALSE(e->raw.has_value());
    EXPECT_EQ(e->id, 0);
}

TEST(LogParser, AcceptsTheJournalsOtherShapes)
{
    LogParser parser;
    // Binary data comes as an array of byte values; invalid UTF-8 is replaced.
    auto e = parser.parse(R"({"MESSAGE":[104,105,255],"PRIORITY":"6","SYSLOG_IDENTIFIER":"tag"})");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->message, "hi\xEF\xBF\xBD");
    EXPECT_EQ(e->level, LogLevel::Info);
    EXPECT_EQ(e->process, "tag"); // no _COMM: the identifier names the process
    EXPECT_EQ(e->category, "");
    // A field set twice comes as an array: the first value is used.
    e = parser.parse(R"({"MESSAGE":["one","two"],"_PID":["5","6"],"_SYSTEMD_USER_UNIT":"app.scope","_SYSTEMD_UNIT":"user@1000.service"})");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->message, "one");
    EXPECT_EQ(e->pid, 5);
    EXPECT_EQ(e->subsystem, "app.scope");
    EXPECT_EQ(e->level, LogLevel::Default); // no priority
    // Coloured output is stored with its escape codes, as bytes (an escape is no text for the
    // journal): the message keeps the words only.
    e = parser.parse(R"({"MESSAGE":[27,91,51,49,109,101,114,114,27,91,48,109,58,32,120]})");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->message, "err: x");
    // A repeated binary field.
    e = parser.parse(R"({"MESSAGE":[[97],[98]]})");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->message, "a");
    // No timestamp: the time of parsing.
    const LogTime before = logNow();
    e = parser.parse(R"({"MESSAGE":"x","_EXE":"/opt/x/bin/tool"})");
    ASSERT_TRUE(e.has_value());
    EXPECT_GE(*e->date, before);
    EXPECT_EQ(e->process, "tool");
}

TEST(LogParser, DropsLinesThatAreNotUsableEvents)
{
    LogParser parser;
    for (std::string line : {
             R"()", R"( {"MESSAGE":"x"})", R"(["MESSAGE","x"])", R"({"PRIORITY":"3"})",
             R"({"MESSAGE":"x","_PID":"abc"})", R"({"MESSAGE":"x","_PID":"2147483648"})",
             R"({"MESSAGE":"x","_PID":-1})", R"({"MESSAGE":"x","PRIORITY":"9"})",
             R"({"MESSAGE":"x","__REALTIME_TIMESTAMP":"12x"})", R"({"MESSAGE":"x","TID":"-4"})",
             R"({"MESSAGE":[1,2,300]})", R"({"MESSAGE":{"a":1}})", R"({"MESSAGE":"x")", R"({"MESSAGE")", R"({)" }) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(parser.parse(line).has_value());
    }
    // A null value (a field too large to show) counts as absent.
    EXPECT_FALSE(parser.parse(R"({"MESSAGE":null})").has_value());
    EXPECT_TRUE(parser.parse(R"({"MESSAGE":"x","_COMM":null})").has_value());
}

TEST(LogParser, SurvivesGarbageAndEveryTruncation)
{
    LogParser parser;
    const std::string good = R"({"__REALTIME_TIMESTAMP":"1700000000000000","PRIORITY":"4","_PID":"1",)"
                             R"("MESSAGE":[104,105],"_COMM":["a","b"],"X":{"y":[1,2,{"z":null}]}})";
    ASSERT_TRUE(parser.parse(good).has_value());
    for (size_t n = 0; n < good.size(); ++n)
        (void)parser.parse(std::string_view(good).substr(0, n));
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string line = good;
        for (int k = 0; k < 4; ++k)
            line[random() % line.size()] = static_cast<char>(random() % 256);
        (void)parser.parse(line);
    }
    SUCCEED();
}
