/*
 * Runs the built probe program on a journal file and compares its entries with what journalctl
 * reads from the same file. The file is first made from an export fixture by
 * systemd-journal-remote, and the test is skipped where that tool is not installed. Both readers
 * get the same time window, so any difference comes from the reading itself. The end checks
 * unusable arguments and a missing file.
 */
#include "platform/LogCommand.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

using namespace tarnel;
using namespace tarnel::test;

namespace {

struct Output {
    int status = -1;
    std::string out;
    std::string error;
};

// Runs a program to its end and collects status, output and error text. Lines arrive without their
// line feed, so one is put back after each.
Output run(const std::string& program, const std::vector<std::string>& args)
{
    Output output;
    LogCommand command;
    auto result = command.run(program, args, LogCommand::Priority::UserInitiated, [&](std::string_view line) {
        output.out.append(line);
        output.out.push_back('\n');
    });
    output.status = result.status;
    output.error = result.errorText;
    return output;
}

} // namespace

TEST(ProbeLogs, ReadsWhatJournalctlReads)
{
    const char* remote = "/lib/systemd/systemd-journal-remote";
    if (::access(remote, X_OK) != 0)
        GTEST_SKIP() << "systemd-journal-remote is not installed";
    TempDir dir;
    const auto journal = dir.path() / "sample.journal";
    const std::string command = std::string(remote) + " --output=" + journal.string() + " " + TARNEL_FIXTURES
        + "/logs/journal/sample.export >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string probe = std::string(TARNEL_BINARY_DIR) + "/tests/tarnel-probe";

    auto ours = run(probe, { "logs", "--system", "--since", "1700000000", "--until", "1700000100", "--file", journal.string() });
    ASSERT_EQ(ours.status, 0) << ours.error;
    const auto document = nlohmann::json::parse(ours.out);
    // Priorities 0 to 3 match what the probe is expected to return for --system: errors and worse.
    auto theirs = run(LogCommand::Journalctl,
        { "--file=" + journal.string(), "--output=json", "--since=@1700000000", "--until=@1700000100", "--priority=0..3" });
    ASSERT_EQ(theirs.status, 0);
    std::vector<std::string> expected;
    size_t start = 0;
    // Every line ends in a line feed, added by run(), so the search always finds one and the loop
    // ends exactly at the text's size.
    while (start < theirs.out.size()) {
        const size_t end = theirs.out.find('\n', start);
        expected.push_back(nlohmann::json::parse(theirs.out.substr(start, end - start))["MESSAGE"]);
        start = end + 1;
    }
    std::vector<std::string> got;
    for (const auto& e : document["entries"])
        got.push_back(e["message"]);
    EXPECT_EQ(got, expected);
    // Names the message outright, as two empty lists would also be equal.
    EXPECT_EQ(got, (std::vector<std::string> { "request failed: timeout" }));
    EXPECT_EQ(document["entries"][0]["pid"], 4242);
    EXPECT_EQ(document["entries"][0]["subsystem"], "demo-dev.service");

    auto unit = run(probe, { "logs", "--unit", "demo-dev.service", "--since", "1700000000", "--until", "1700000100", "--file", journal.string() });
    ASSERT_EQ(unit.status, 0) << unit.error;
    // Three entries in the same window where --system gave one: a unit's read isn't limited to
    // errors.
    EXPECT_EQ(nlohmann::json::parse(unit.out)["entries"].size(), 3u);
    auto pid = run(probe, { "logs", "--pid", "5151", "--since", "1700000000", "--until", "1700000100", "--file", journal.string() });
    EXPECT_EQ(nlohmann::json::parse(pid.out)["entries"].size(), 1u);

    // No target at all and a pid that isn't a number end with the same status, distinct from the 1
    // of a failed read below.
    EXPECT_EQ(run(probe, { "logs" }).status, 64);
    EXPECT_EQ(run(probe, { "logs", "--pid", "x" }).status, 64);
    auto missing = run(probe, { "logs", "--system", "--file", (dir.path() / "none.journal").string() });
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.error.find("The log tool said"), std::string::npos);
}
