#include "platform/ProcessArguments.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::string_literals;

namespace tarnel {
namespace {

TEST(ProcessArguments, ParsesWordsAndEnvironment)
{
    const auto args = parseProcessArguments("/usr/bin/node", "node\0server.js\0--port=3000\0"s,
        "A=1\0NOEQUALS\0B=x=y\0A=2\0\0C=after-end\0"s);
    EXPECT_EQ(args.executable, "/usr/bin/node");
    EXPECT_EQ(args.arguments, (std::vector<std::string> { "node", "server.js", "--port=3000" }));
    // An entry without "=" is skipped, a value may hold "=", the later entry wins,
    // and the first empty entry ends the environment.
    EXPECT_EQ(args.environment, (std::map<std::string, std::string> { { "A", "2" }, { "B", "x=y" } }));
}

TEST(ProcessArguments, ReplacesInvalidBytesAndKeepsTitles)
{
    const auto args = parseProcessArguments("", "caf\xE9\0"s, ""s);
    EXPECT_EQ(args.arguments, (std::vector<std::string> { "caf\xEF\xBF\xBD" }));
    // A process that rewrote its title has one word with blanks and no final NUL.
    EXPECT_EQ(parseProcessArguments("", "dev server (worker)", "").arguments,
        (std::vector<std::string> { "dev server (worker)" }));
}

TEST(ProcessArguments, ReadsThisProcess)
{
    auto args = processArguments(::getpid());
    ASSERT_TRUE(args.has_value());
    EXPECT_FALSE(args->arguments.empty());
    EXPECT_FALSE(args->executable.empty());
    EXPECT_FALSE(processArguments(0).has_value());
}

} // namespace
} // namespace tarnel
